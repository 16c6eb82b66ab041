#include "media/audio_capture.h"

#include "media/audio_capture/endpoint.h"
#include "media/audio_capture/process_loopback.h"

namespace {

// In the order of AudioCaptureKind.
constexpr AudioCaptureOps BACK_ENDS[] = {
    {acapture_start, acapture_poll, acapture_stop, acapture_vad_poll, acapture_detect_voice_apps},
    {aexclusive_start, aexclusive_poll, aexclusive_stop, nullptr, nullptr},
    {acapture_start_mic, acapture_poll, acapture_stop, nullptr, nullptr},
};

} // namespace

AudioCapture::AudioCapture(AudioCaptureKind kind) : ops(BACK_ENDS[static_cast<size_t>(kind)]) {}

AudioCapture::~AudioCapture()
{
    audio_capture_stop(*this);
}

int32_t audio_capture_start(AudioCapture &capture, const AudioCaptureOptions &options)
{
    audio_capture_stop(capture);
    return capture.ops.start(&capture.state, options);
}

void audio_capture_stop(AudioCapture &capture)
{
    capture.ops.stop(&capture.state);
}

int32_t audio_capture_poll(AudioCapture &capture, std::span<int16_t> pcm, TSQ_Time &captured)
{
    return capture.ops.poll(capture.state, pcm, captured);
}

int32_t audio_capture_poll(AudioCapture &capture, std::span<int16_t> pcm)
{
    TSQ_Time captured = 0;
    return audio_capture_poll(capture, pcm, captured);
}

bool audio_capture_vad_poll(AudioCapture &capture)
{
    return capture.ops.vad_poll && capture.ops.vad_poll(capture.state);
}

void audio_capture_detect(AudioCapture &capture, VoiceAppCallback callback, void *opaque)
{
    if (capture.ops.detect)
        capture.ops.detect(capture.state, callback, opaque);
}
