#include "host/cursor.h"

#include "tesqua/crypto.h"

namespace {

constexpr uint16_t CHANGE_FLAGS = 0x00FF;
constexpr double SETTLE_MS = 18;
constexpr size_t CACHE_CAPACITY = 101;

void set_flag(uint16_t &flags, uint16_t flag, bool on)
{
    flags = static_cast<uint16_t>(on ? flags | flag : flags & ~flag);
}

// The change marks toggle, so a state that flips back before it was sent leaves nothing to send.
void follow_pointer(HostCursorState &state, const CaptureFrameInfo &frame, std::span<const uint8_t> png)
{
    CursorMessage &record = state.record;
    if (bool(record.flags & CURSOR_FLAG_HIDDEN) != bool(frame.cursor_flags & CAPTURE_CURSOR_HIDDEN))
        record.flags ^= CURSOR_FLAG_HIDDEN | CURSOR_FLAG_HIDDEN_CHANGED;

    if (png.empty() || png.size() > CURSOR_IMAGE_MAX)
        return;

    state.image.assign(png.begin(), png.end());
    record.cache_key = TSQ_CRC32(0, png.data(), png.size());
    record.width = frame.cursor_width;
    record.height = frame.cursor_height;
    record.hot_x = frame.hotspot_x;
    record.hot_y = frame.hotspot_y;
    record.flags |= CURSOR_FLAG_IMAGE;
    set_flag(record.flags, CURSOR_FLAG_BLANK, frame.cursor_flags & CAPTURE_CURSOR_BLANK);
}

void follow_visibility(uint16_t &flags, const CaptureCursor &cursor)
{
    bool invisible = cursor.hidden || flags & CURSOR_FLAG_BLANK;
    if (invisible != bool(flags & CURSOR_FLAG_RELATIVE)) {
        flags ^= CURSOR_FLAG_RELATIVE | CURSOR_FLAG_RELATIVE_CHANGED;
        set_flag(flags, CURSOR_FLAG_REAPPEARED, !invisible && flags & CURSOR_FLAG_RELATIVE_CHANGED);
    }
    set_flag(flags, CURSOR_FLAG_SUPPRESSED, cursor.suppressed);
}

std::optional<CursorMessage> take_settled_change(HostCursorState &state, TSQ_Time now)
{
    uint16_t flags = state.record.flags & CHANGE_FLAGS ? state.record.flags : 0;
    if (flags != state.pending_flags) {
        state.pending_flags = flags;
        state.pending_since = now;
    }
    if (!flags || TSQ_TimeDiff(state.pending_since, now) <= SETTLE_MS)
        return std::nullopt;

    CursorMessage message = state.record;
    if (flags & CURSOR_FLAG_IMAGE)
        message.image = state.image;

    set_flag(state.record.flags, CHANGE_FLAGS, false);
    state.pending_flags = 0;
    return message;
}

} // namespace

bool cursor_on_output(const CaptureCursor &cursor, const DisplayOutput &output)
{
    return cursor.x >= output.left && cursor.x <= output.right && cursor.y >= output.top && cursor.y <= output.bottom;
}

std::optional<CursorMessage> cursor_track(HostCursorState &state, const CursorSample &sample)
{
    if (sample.frame.pointer_updated)
        follow_pointer(state, sample.frame, sample.png);

    // The right and bottom edges are the first pixels of the next output.
    if (sample.cursor.x < sample.output.right && sample.cursor.y < sample.output.bottom) {
        state.record.x = static_cast<int16_t>(sample.cursor.x - sample.output.left);
        state.record.y = static_cast<int16_t>(sample.cursor.y - sample.output.top);
        state.record.stream = sample.stream;
    }

    follow_visibility(state.record.flags, sample.cursor);
    return take_settled_change(state, sample.time);
}

CursorMessage cursor_through_cache(CursorCache &cache, CursorMessage message)
{
    if (message.image.empty())
        return message;

    if (cache.contains(message.cache_key)) {
        message.flags ^= CURSOR_FLAG_IMAGE | CURSOR_FLAG_CACHED;
        message.image = {};
        message.width = message.height = 0;
        return message;
    }

    if (cache.size() == CACHE_CAPACITY)
        cache.clear();
    set_flag(message.flags, CURSOR_FLAG_CLEAR_CACHE, cache.empty());
    cache.insert(message.cache_key);
    return message;
}
