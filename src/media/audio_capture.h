// Captures what the computer plays (stereo) or a microphone (mono) as 48,000 Hz signed 16-bit PCM.
//
// A capture is started, polled and stopped by one thread, which it joins to a COM apartment for that time.
#pragma once

#include "tesqua/time.h"

#include <cstdint>
#include <span>
#include <string>

enum class AudioCaptureKind {
    EndpointLoopback, // Everything that a playback device plays.
    ProcessLoopback,  // The same without one program, so that guests do not hear their own voices back.
    Microphone,
};

struct AudioCaptureOptions {
    std::string device_id;  // Empty or unknown: the default device.
    bool mute_host = false; // Mute the playback device until the capture stops.
    std::string program;    // Executable that ProcessLoopback leaves out; empty or "none" for no program.
};

// Offered a voice-chat process; answers 0 when it took it.
using VoiceAppCallback = int32_t (*)(uint32_t process_id, void *opaque);

// One back end. `vad_poll` and `detect` may be null.
struct AudioCaptureOps {
    int32_t (*start)(void **state, const AudioCaptureOptions &options);
    int32_t (*poll)(void *state, std::span<int16_t> pcm, TSQ_Time &captured);
    void (*stop)(void **state);
    bool (*vad_poll)(void *state);
    void (*detect)(void *state, VoiceAppCallback callback, void *opaque);
};

// Stops itself when it goes out of scope.
struct AudioCapture {
    explicit AudioCapture(AudioCaptureKind kind);
    AudioCapture(const AudioCapture &) = delete;
    AudioCapture &operator=(const AudioCapture &) = delete;
    ~AudioCapture();

    void *state = nullptr; // Null while stopped.
    const AudioCaptureOps &ops;
};

int32_t audio_capture_start(AudioCapture &capture, const AudioCaptureOptions &options);
void audio_capture_stop(AudioCapture &capture);

// Fills all of `pcm` (frames times channels samples) and answers MORVEK_OK, or MORVEK_WRN_NO_AUDIO while there is not
// that much yet, which includes silence. Never waits. `captured` is then when the first of the frames was recorded,
// which may be well before the call when the caller was held up, as the system keeps what it records meanwhile.
int32_t audio_capture_poll(AudioCapture &capture, std::span<int16_t> pcm, TSQ_Time &captured);
int32_t audio_capture_poll(AudioCapture &capture, std::span<int16_t> pcm);

// Whether the voice-chat companion reported speech since the last call; false for a back end that cannot tell.
bool audio_capture_vad_poll(AudioCapture &capture);

// Offers each voice-chat program that plays on the device to `callback`, at most five times per process.
void audio_capture_detect(AudioCapture &capture, VoiceAppCallback callback, void *opaque);
