// Rectangles of texels in main memory, on their way into a texture.
#pragma once

#include "gfx/backend.h"

#include <cstddef>
#include <cstring>

// Channels are named from the lowest bits; all are unsigned and normalised.
enum class TexelFormat {
    R8,
    Rg8,
    R16,
    Rg16,
    Rgba8,
    Bgra8,
    Bgr565,
    Bgra5551,
    Rgb10A2,
    Rgba16,
};

constexpr size_t texel_bytes(TexelFormat format)
{
    constexpr uint8_t BYTES[] = {1, 2, 2, 4, 4, 4, 2, 2, 4, 8};
    return BYTES[static_cast<size_t>(format)];
}

// What decides whether a texture can be used again.
struct TextureShape {
    TexelFormat format = TexelFormat::R8;
    GfxSize size;

    bool operator==(const TextureShape &) const = default;
    size_t row_bytes() const { return size.width * texel_bytes(format); }

    // Only Direct3D 11 can be relied on to refuse a size that it cannot make; its limits serve for the others.
    bool is_possible() const
    {
        constexpr uint32_t MAX_SIDE = 16384;
        return size.width > 0 && size.height > 0 && size.width <= MAX_SIDE && size.height <= MAX_SIDE;
    }
};

struct Pixels {
    TextureShape shape;
    const uint8_t *data = nullptr;
    size_t stride = 0;

    void copy_to(void *destination, size_t destination_stride) const
    {
        for (size_t row = 0; row < shape.size.height; row++)
            std::memcpy(static_cast<uint8_t *>(destination) + row * destination_stride, data + row * stride,
                        shape.row_bytes());
    }
};

inline Pixels rgba_pixels(const void *rgba, GfxSize size)
{
    const TextureShape shape = {TexelFormat::Rgba8, size};
    return {shape, static_cast<const uint8_t *>(rgba), shape.row_bytes()};
}
