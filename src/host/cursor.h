// Guests draw the host's cursor themselves. This follows its shape and visibility across the streams' outputs, and
// says when, and in which form, each guest is to be told.
#pragma once

#include "host/capture/capture.h"
#include "tesqua/time.h"
#include "transport/control.h"

#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

struct HostCursorState {
    CursorMessage record;       // Without its image. The cache key is the image's CRC-32.
    std::vector<uint8_t> image; // PNG.
    uint16_t pending_flags = 0; // The flags of a change that waits to settle, and since when.
    TSQ_Time pending_since = 0;
};

// What one turn of a video thread saw.
struct CursorSample {
    uint8_t stream;
    const DisplayOutput &output;
    const CaptureCursor &cursor;
    const CaptureFrameInfo &frame;
    std::span<const uint8_t> png; // The frame's new shape; empty when it has none.
    TSQ_Time time;
};

// Edges included.
bool cursor_on_output(const CaptureCursor &cursor, const DisplayOutput &output);

// Takes in a sample with the cursor on its output. Gives a message once a change has lasted for 18 ms, so that a burst
// of changes makes one; its image is the state's.
std::optional<CursorMessage> cursor_track(HostCursorState &state, const CursorSample &sample);

// The images that a guest holds, by CRC-32. Empty until its first, which tells the guest to start afresh.
using CursorCache = std::unordered_set<uint32_t>;

// The form of `message` for a guest that caches: a reference to an image that it holds, else the image.
CursorMessage cursor_through_cache(CursorCache &cache, CursorMessage message);
