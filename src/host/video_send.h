// What a video thread does for the guests of its stream. Each call takes streams_lock, and none waits for the network.
#pragma once

#include "host/encode/encoder.h"
#include "host/state.h"

#include <optional>
#include <span>

struct EncodedFrame {
    uint8_t stream;
    VideoHeader header;
    std::span<const uint8_t> data;
    bool first;          // Since the encoder started, and so a key frame.
    bool key;            // Carries what a decoder needs to begin with it.
    uint32_t number;     // Counts the stream's frames.
    size_t largest_size; // Of its frames so far.
    SmoothedLatency latency;
    bool approved; // The program in front may be shown to every guest.
    bool h264;     // Whichever back end made it, it is not H.265.
};

// The guests' figures for one frame, added up.
struct SendTotals {
    uint32_t fast_retransmits = 0;
    uint32_t slow_retransmits = 0;
    uint32_t congestion_events = 0;
    float bitrate = 0;
};

// The Mbit/s that the slowest guest of the stream can take; nothing without guests. Once for every frame.
std::optional<float> host_stream_bitrate(HostPipeline &pipeline, uint8_t stream, const EncoderParams &params);

// A guest that cannot have the frame goes without, and gets a key frame when it can have one again.
SendTotals proto_video_write(HostPipeline &pipeline, const EncodedFrame &frame);

// Tells the guests that may use the mouse how the cursor has changed. `shape` is the capture's cursor buffer.
void host_stream_finish_frame(HostPipeline &pipeline, uint8_t stream, const DisplayOutput &output,
                              const CaptureCursor &cursor, const CaptureFrameInfo &frame,
                              std::span<const uint8_t> shape);
