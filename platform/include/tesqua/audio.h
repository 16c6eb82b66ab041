// Playback of interleaved 16-bit PCM, and conversion of stereo between sample rates.
#pragma once

#include <cstddef>
#include <cstdint>

// Plays once the minimum is queued. When it runs dry or holds more than the maximum, it drops what it has and starts
// over. On the default device, it follows the default device. A device that the system invalidates is opened again,
// and so is one that comes back; no call waits for that. Only the thread that created it may use or destroy it.
struct TSQ_Audio;

// `device_id` names an endpoint, or is null for the default one; with `fallback`, the default one also stands in for
// an endpoint that cannot be found. Null when no device can be opened, unless `fallback` is given: then it waits for a
// default device, dropping what is queued until one comes.
TSQ_Audio *TSQ_AudioCreate(uint32_t sample_rate, uint32_t min_buffer_ms, uint32_t max_buffer_ms, uint8_t channels,
                           const char *device_id, bool fallback);
void TSQ_AudioDestroy(TSQ_Audio **audio);

// Frames that do not fit into the device's buffer of one second are dropped, and so are those queued while there is no
// device.
void TSQ_AudioQueue(TSQ_Audio *audio, const int16_t *frames, uint32_t count);

// Stops playback and drops what is queued.
void TSQ_AudioReset(TSQ_Audio *audio);

// Belongs to one thread at a time.
struct TSQ_Resampler;

// The most frames that one call takes or gives.
constexpr size_t TSQ_RESAMPLER_MAX_FRAMES = 262'144;

TSQ_Resampler *TSQ_ResamplerCreate();
void TSQ_ResamplerDestroy(TSQ_Resampler **resampler);
void TSQ_ResamplerReset(TSQ_Resampler *resampler);

// `ratio` is the output rate over the input rate; a change takes effect gradually. The frames returned belong to the
// resampler and last until its next call. About 20 input frames are held back as context for the next call.
const int16_t *TSQ_ResamplerResample(TSQ_Resampler *resampler, float ratio, const int16_t *input, size_t frames,
                                     size_t *out_frames);
