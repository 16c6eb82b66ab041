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
    uint64_t decode_time = 0;          // 90,000 ticks a second.
    std::optional<double> previous_ms; // When the previous access unit was written.
};

struct Mp4AudioWriter {
    std::vector<uint8_t> buffer;
    bool init_pending = true;
    uint32_t sequence = 0;
    uint64_t decode_time = 0; // Sample frames.
};

// Both set `out` to the bytes to send, valid until the writer's next call: the initialisation segment when the stream
// (re)starts, then the fragment. A failure is logged and leaves the stream where it was.

// `now_ms` is a steady clock in milliseconds, from any origin.
int32_t mp4_write_video(Mp4VideoWriter &writer, std::span<const uint8_t> access_unit, uint16_t width, uint16_t height,
                        double now_ms, std::span<const uint8_t> &out);
int32_t mp4_write_audio(Mp4AudioWriter &writer, std::span<const uint8_t> packet, uint32_t frames,
                        std::span<const uint8_t> &out);
