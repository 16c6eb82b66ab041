// A running WASAPI capture stream, cut into frames of the size that its reader asks for.
#pragma once

#include "tesqua/time.h"
#include "tesqua/win32.h"

#include <audioclient.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

enum class AudioSource {
    Loopback,   // Stereo; up to a second waits for the reader.
    Microphone, // Mono; up to 30 ms waits, which bounds the delay of a voice.
};

// Each back end words its own log lines.
struct AudioStreamLog {
    void (*start_failed)(const char *method, HRESULT result);
    void (*read_failed)(const char *method, HRESULT result);
    void (*stop_failed)(HRESULT result);
};

class AudioStream {
public:
    AudioStream(ComPtr<IAudioClient> client, AudioSource source, const AudioStreamLog &log);
    ~AudioStream();

    bool start();

    // Takes at most one packet from the system. Results as for audio_capture_poll.
    int32_t read(std::span<int16_t> pcm, TSQ_Time &captured);

    // Throws away all that waits, here and in the system.
    void discard();

private:
    double ms_of(size_t samples) const;
    bool take(std::span<int16_t> pcm, TSQ_Time &captured);
    void keep(std::span<const int16_t> samples, UINT64 position, TSQ_Time recorded);
    TSQ_Time recorded_at(UINT64 position, UINT64 stamp, size_t samples) const;

    ComPtr<IAudioClient> client_;
    ComPtr<IAudioCaptureClient> packets_;
    const AudioStreamLog &log_;
    const AudioSource source_;
    const uint16_t channels_;
    const size_t ring_limit_; // In samples.
    std::vector<int16_t> ring_;
    TSQ_Time ring_time_ = 0;         // When the ring's first frame was recorded.
    std::optional<UINT64> kept_end_; // The device position just past the ring's last frame.
};
