// The back ends that capture one audio device: a playback device by loopback, or a microphone.
#pragma once

#include "media/audio_capture.h"

int32_t acapture_start(void **state, const AudioCaptureOptions &options);
int32_t acapture_start_mic(void **state, const AudioCaptureOptions &options);
int32_t acapture_poll(void *state, std::span<int16_t> pcm, TSQ_Time &captured);
void acapture_stop(void **state);
bool acapture_vad_poll(void *state);
void acapture_detect_voice_apps(void *state, VoiceAppCallback callback, void *opaque);

// Throws away what has been captured so far.
void acapture_discard(void *state);

inline bool names_program(const AudioCaptureOptions &options)
{
    return !options.program.empty() && options.program != "none";
}
