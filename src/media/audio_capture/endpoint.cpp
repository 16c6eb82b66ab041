#include "media/audio_capture/endpoint.h"

#include "core/log.h"
#include "core/status.h"
#include "media/audio_capture/stream.h"
#include "media/audio_capture/voice.h"
#include "tesqua/text.h"

#include <endpointvolume.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <memory>
#include <optional>

namespace {

struct EndpointCapture {
    ComScope com{COINIT_APARTMENTTHREADED};
    ComPtr<IMMDevice> device;
    std::optional<AudioStream> stream;
    ComPtr<IAudioEndpointVolume> muted_volume; // Held only when this capture muted the device.
    UdpSocket vad_socket;
    VoiceAppAttempts attempts;
};

std::atomic<bool> started_before;

bool checked(HRESULT result, const char *call, int line = __builtin_LINE())
{
    if (FAILED(result))
        log_failure(call, result, "acapture_start_any", line);
    return SUCCEEDED(result);
}

constexpr AudioStreamLog STREAM_LOG = {
    .start_failed = [](const char *method, HRESULT result) { log_failure(method, result, "acapture_start_any"); },
    .read_failed = [](const char *method, HRESULT result) { log_failure(method, result, "acapture_poll_any"); },
    .stop_failed = [](HRESULT result) { log_failure("Stop", result, "acapture_stop"); },
};

template <typename Interface>
HRESULT activate(IMMDevice *device, ComPtr<Interface> &object)
{
    return device->Activate(__uuidof(Interface), CLSCTX_ALL, nullptr, object.put_void());
}

ComPtr<IMMDevice> open_device(const std::string &id, AudioSource source, bool first_start)
{
    ComPtr<IMMDeviceEnumerator> enumerator;
    if (!checked(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, COM_OUT(enumerator)),
                 "CoCreateInstance"))
        return {};

    // A playback device that was unplugged is still found, but gives no client.
    ComPtr<IMMDevice> device;
    ComPtr<IAudioClient> probe;
    if (!id.empty() && checked(enumerator->GetDevice(widen(id).c_str(), device.put()), "GetDevice") &&
        (source == AudioSource::Microphone || SUCCEEDED(activate(device, probe))))
        return device;

    // On a machine without sound the audio thread comes back ten times a second.
    const HRESULT result = enumerator->GetDefaultAudioEndpoint(source == AudioSource::Loopback ? eRender : eCapture,
                                                               eConsole, device.put());
    if (first_start)
        checked(result, "GetDefaultAudioEndpoint");
    return device;
}

bool mute_if_asked(EndpointCapture &capture, bool mute)
{
    ComPtr<IAudioEndpointVolume> volume;
    BOOL was_muted = FALSE;
    if (!checked(activate(capture.device, volume), "Activate") || !checked(volume->GetMute(&was_muted), "GetMute"))
        return false;

    if (mute && !was_muted && SUCCEEDED(volume->SetMute(TRUE, nullptr)))
        capture.muted_volume = std::move(volume);
    return true;
}

int32_t acapture_start_any(void **state, const AudioCaptureOptions &options, AudioSource source)
{
    const bool first_start = !started_before.exchange(true);
    const bool plain_loopback = source == AudioSource::Loopback && !names_program(options);
    if (first_start && plain_loopback)
        app_log(LOG_DEBUG, "Initializing with normal audio capture");

    auto capture = std::make_unique<EndpointCapture>();
    capture->device = open_device(options.device_id, source, first_start);

    ComPtr<IAudioClient> client;
    if (!capture->device || !checked(activate(capture->device, client), "Activate") ||
        !capture->stream.emplace(std::move(client), source, STREAM_LOG).start())
        return MORVEK_ERR_AUDIO_CAPTURE_START;

    if (source == AudioSource::Loopback && !mute_if_asked(*capture, options.mute_host))
        return MORVEK_ERR_AUDIO_CAPTURE_START;

    if (plain_loopback) {
        if (const int32_t status = nat_socket_open(capture->vad_socket, VOICE_ACTIVITY_PORT))
            log_failure(status);
    }

    *state = capture.release();
    return MORVEK_OK;
}

} // namespace

int32_t acapture_start(void **state, const AudioCaptureOptions &options)
{
    return acapture_start_any(state, options, AudioSource::Loopback);
}

int32_t acapture_start_mic(void **state, const AudioCaptureOptions &options)
{
    return acapture_start_any(state, options, AudioSource::Microphone);
}

int32_t acapture_poll(void *state, std::span<int16_t> pcm, TSQ_Time &captured)
{
    return static_cast<EndpointCapture *>(state)->stream->read(pcm, captured);
}

void acapture_discard(void *state)
{
    static_cast<EndpointCapture *>(state)->stream->discard();
}

void acapture_stop(void **state)
{
    const std::unique_ptr<EndpointCapture> capture{static_cast<EndpointCapture *>(std::exchange(*state, nullptr))};
    if (capture && capture->muted_volume)
        capture->muted_volume->SetMute(FALSE, nullptr);
}

bool acapture_vad_poll(void *state)
{
    const auto &capture = *static_cast<EndpointCapture *>(state);
    return capture.vad_socket && voice_activity_poll(capture.vad_socket);
}

void acapture_detect_voice_apps(void *state, VoiceAppCallback callback, void *opaque)
{
    auto &capture = *static_cast<EndpointCapture *>(state);
    voice_apps_offer(capture.device, capture.attempts, callback, opaque);
}
