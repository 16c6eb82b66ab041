// Fragmented MP4 for guests that cannot take bare streams: H.264 video and Opus audio, one fragment per access unit or
// packet. Each stream of each guest has its own writer, which takes its buffer on first use.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

struct Mp4VideoWriter {
    std::vector<uint8_t> buffer;
    uint32_t sequence = 0;
    std::optional<uint64_t> decode_time; // Of the previous access unit, in 90,000 ticks a second.
    uint64_t duration = 0;               // That the previous access unit was given.
};

struct Mp4AudioWriter {
    std::vector<uint8_t> buffer;
    bool init_pending = true;
    uint32_t sequence = 0;
    uint64_t decode_time = 0; // Sample frames, where the next packet begins.
};

// Both set `out` to the bytes to send, valid until the writer's next call: the initialisation segment when the stream
// (re)starts, then the fragment. A failure is logged and leaves the stream where it was.
//
// `now_ms` is a steady clock in milliseconds from an origin that all the writers of one guest share, so that a player
// puts its tracks side by side: each fragment is timed by when it was written. A new initialisation segment keeps the
// time running, since a player appends it to the same timeline.

// A frame is given the time since the previous one as its duration, or MP4_VIDEO_MIN_DURATION_MS if that is longer.
// Players take a step of more than twice the previous duration for a break in the stream and drop what follows until
// a key frame, so the time takes no such step: after a longer pause it falls behind the clock, and catches up over the
// next frames.
constexpr double MP4_VIDEO_MIN_DURATION_MS = 50;
int32_t mp4_write_video(Mp4VideoWriter &writer, std::span<const uint8_t> access_unit, uint16_t width, uint16_t height,
                        double now_ms, std::span<const uint8_t> &out);

// `packet` holds `frames` sample frames, the first of which was recorded at `recorded_ms`: not when it is written,
// since a host held up sends what was recorded meanwhile all at once. The first packet starts the track there, and
// the time of the sound then counts its samples. When a packet was recorded at least MP4_AUDIO_BREAK_MS after the
// count (silence is not sent, a glitch is dropped), the break is filled with silent fragments up to it, at most
// MP4_AUDIO_LONGEST_FILL_MS of them, and sent before the packet: a player stops for good at a hole in a track, and
// sound behind its time would come after its picture.
constexpr double MP4_AUDIO_BREAK_MS = 200;
constexpr double MP4_AUDIO_LONGEST_FILL_MS = 60000;
int32_t mp4_write_audio(Mp4AudioWriter &writer, std::span<const uint8_t> packet, uint32_t frames, double recorded_ms,
                        std::span<const uint8_t> &out);
