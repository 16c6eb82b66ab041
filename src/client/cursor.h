// Turns the host's cursor messages into updates for the application, and keeps the images that the host refers back to.
#pragma once

#include "client/view.h"
#include "tesqua/bytes.h"
#include "transport/control.h"

#include <deque>
#include <vector>

// A host starts over after 101 images, so one that keeps to the rules never fills this.
constexpr size_t CURSOR_CACHE_MAX = 128;
constexpr size_t CURSOR_PIXEL_BYTES_MAX = 1024 * 1024;

struct CachedCursor {
    uint32_t key; // the image's CRC-32
    uint16_t width;
    uint16_t height;
    uint16_t hot_x;
    uint16_t hot_y;
    std::vector<uint8_t> png;
};

using CursorCache = std::deque<CachedCursor>; // oldest first

struct CursorUpdate {
    MorvekCursor cursor;
    std::vector<uint8_t> image; // RGBA, or PNG when asked for; empty when there is none or it is unusable
};

CursorUpdate cursor_update(CursorCache &cache, const CursorMessage &message, const StreamView &view, bool as_png);
