// Turns the system's three kinds of pointer shape into one plain B, G, R, A image that a guest can draw. Pixels that
// combine with the screen have no such form, so they get colours that show on any background.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// Numbered as DXGI_OUTDUPL_POINTER_SHAPE_TYPE.
enum class CursorShapeType : uint32_t {
    Monochrome = 1, // An AND mask above an XOR mask, one bit per pixel; the height counts both.
    Color = 2,
    MaskedColor = 4, // The fourth byte says whether the pixel replaces the screen or is XORed with it.
};

struct CursorShape {
    CursorShapeType type = CursorShapeType::Color;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;
    std::span<const uint8_t> bytes;
};

struct CursorImage {
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t size = 0;  // In bytes; the rows have no padding.
    bool blank = false; // All pixels are the same, or there are none.
};

// Nothing when the image does not fit into `pixels`, or the shape is larger than its bytes.
std::optional<CursorImage> cursor_shape_to_bgra(const CursorShape &shape, std::span<uint8_t> pixels);
