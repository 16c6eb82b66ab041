#include "screen.h"

#include "hook.h"
#include "tesqua/bytes.h"

#include <cstring>

namespace {

constexpr uint32_t PROBE_STEP = 8;
constexpr uint32_t UPDATE_PASSES = 4;

struct FrameBuffer {
    uint32_t width;
    uint32_t height;
    uint32_t pitch;
    const uint8_t *pixels;
};

// The file is an X window dump: a header of big-endian words, a colour table, the pixels.
FrameBuffer open_frame_buffer()
{
    enum Word {
        HEADER_SIZE = 0,
        WIDTH = 4,
        HEIGHT = 5,
        BITS_PER_PIXEL = 11,
        PITCH = 12,
        COLORS = 19,
        WORDS
    };
    constexpr size_t COLOR_SIZE = 12;

    const Bytes file = map_named_file("RIG_FRAMEBUFFER");
    ByteReader in{file};
    uint32_t header[WORDS];
    for (uint32_t &word : header)
        word = in.u32be();
    if (!in.ok() || header[BITS_PER_PIXEL] != 32)
        contract_broken("RIG_FRAMEBUFFER names no screen of 32-bit pixels");

    return {header[WIDTH], header[HEIGHT], header[PITCH], &file[header[HEADER_SIZE] + header[COLORS] * COLOR_SIZE]};
}

} // namespace

ScreenCopy::ScreenCopy(const RECT &area)
    : width(area.right - area.left), height(area.bottom - area.top), pixels(size_t{width} * height)
{
    static const FrameBuffer screen = open_frame_buffer();
    if (area.left < 0 || area.top < 0 || area.left + width > screen.width || area.top + height > screen.height)
        contract_broken("the output lies outside the X screen");

    live_pitch_ = screen.pitch;
    live_ = screen.pixels + area.top * live_pitch_ + area.left * sizeof(uint32_t);
}

bool ScreenCopy::row_differs(uint32_t row) const
{
    // The C runtime here compares byte by byte; this loop is vectorised.
    const auto *live = reinterpret_cast<const uint32_t *>(live_ + row * live_pitch_);
    const uint32_t *copy = &pixels[size_t{row} * width];
    uint32_t difference = 0;
    for (size_t x = 0; x < width; x++)
        difference |= live[x] ^ copy[x];
    return difference != 0;
}

bool ScreenCopy::looks_changed()
{
    phase_ = (phase_ + 1) % PROBE_STEP;
    for (uint32_t row = phase_; row < height; row += PROBE_STEP)
        if (row_differs(row))
            return true;
    return false;
}

// The server may be in the middle of drawing, so this goes on until a pass finds nothing new.
ScreenCopy::Rows ScreenCopy::update()
{
    Rows changed;
    bool again = true;
    for (uint32_t pass = 0; again && pass < UPDATE_PASSES; pass++) {
        again = false;
        for (uint32_t row = 0; row < height; row++) {
            if (!row_differs(row))
                continue;
            memcpy(&pixels[size_t{row} * width], live_ + row * live_pitch_, width * sizeof(uint32_t));
            changed = {std::min(changed.first, row), std::max(changed.end, row + 1)};
            again = true;
        }
    }
    return changed;
}
