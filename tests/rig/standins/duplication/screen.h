// The X server's frame buffer, which it keeps in a file, and a private copy that follows it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

class ScreenCopy {
public:
    struct Rows {
        uint32_t first = UINT32_MAX;
        uint32_t end = 0;
    };

    explicit ScreenCopy(const RECT &area);

    // Cheap enough for every millisecond: each call compares every eighth row, in turn.
    bool looks_changed();

    // Brings the copy up to date, and says which rows that changed.
    Rows update();

    const uint32_t width;
    const uint32_t height;
    std::vector<uint32_t> pixels;

private:
    bool row_differs(uint32_t row) const;

    const uint8_t *live_;
    size_t live_pitch_;
    uint32_t phase_ = 0;
};
