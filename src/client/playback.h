// Plays the host's sound on the default device, and what the host sends to a controller's own speaker.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

// Gets interleaved 16-bit stereo at 48 kHz.
using PcmFunc = void (*)(std::span<const int16_t> samples, void *opaque);

struct PlaybackSource {
    bool (*connected)(void *context);
    // Lends the oldest decoded packet to `play`. False, without waiting, when there is none.
    bool (*poll)(void *context, PcmFunc play, void *opaque);
    void *context;
};

// Shared by the playback thread and its owner.
struct ClientPlayback {
    PlaybackSource source{};
    int32_t min_buffer_ms = -1; // negative: half the maximum
    int32_t max_buffer_ms = 150;
    std::atomic<bool> muted{false};
    std::atomic<bool> stop{false};    // set by the owner, who then joins the thread
    std::atomic<bool> running{false}; // set by the owner before it starts the thread, cleared when that ends
};

// The playback thread, which lives as long as the application. Its argument is a ClientPlayback.
void *client_audio_play_thread(void *playback);
