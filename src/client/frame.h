// A decoded picture, as it passes from a stream's decoder to its window.
#pragma once

#include <cstddef>
#include <cstdint>

enum class FrameFormat : uint32_t {
    None = 0,
    Ayuv = 1,     // packed 4:4:4, 8 bits
    Y410 = 2,     // packed 4:4:4, 10 bits
    Nv12 = 4,     // luma, then interleaved chroma of half the height
    Planar8 = 5,  // Y, U, V
    P016 = 6,     // as Nv12, with 16-bit samples
    Planar16 = 7, // as Planar8, with 16-bit samples
};

enum class FrameRotation : uint32_t {
    Unspecified,
    Identity,
    Rotate90,
    Rotate180,
    Rotate270,
};

enum class FrameChroma : uint32_t {
    Yuv444 = 0,
    Yuv420 = 2,
};

struct FrameHeader {
    FrameFormat format;
    FrameRotation rotation;
    FrameChroma chroma;
    uint32_t plane_bytes; // of all planes together
    uint32_t width;       // the visible part
    uint32_t height;
    uint32_t pitch; // samples in a row of the luma plane
    uint32_t rows;  // of the luma plane
    bool full_range;
    bool ten_bit; // 16-bit samples hold their value in the low 10 bits
};

constexpr size_t DECODED_FRAME_SIZE = 50'135'112;

// Far too large for a stack. It is never initialised, so only the pages that pictures fill become resident.
struct DecodedFrame {
    FrameHeader header;
    uint8_t planes[DECODED_FRAME_SIZE - sizeof(FrameHeader)];
};

using FrameFunc = void (*)(const DecodedFrame &frame, void *opaque);
