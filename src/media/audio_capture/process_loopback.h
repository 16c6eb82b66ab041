// The back end that captures everything but one program. An endpoint loopback runs underneath, and serves whenever
// that program is not running or its exclusion is not ready.
#pragma once

#include "media/audio_capture.h"

int32_t aexclusive_start(void **state, const AudioCaptureOptions &options);
int32_t aexclusive_poll(void *state, std::span<int16_t> pcm, TSQ_Time &captured);
void aexclusive_stop(void **state);
