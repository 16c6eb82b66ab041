// The thread that sends the microphone to a host of which this client is the owner. A microphone that stops giving
// sound, as when the system invalidates it for a headset plugged in again, is opened anew after a pause.
#include "client/send.h"
#include "client/threads.h"
#include "core/log.h"
#include "core/status.h"
#include "media/audio_capture.h"
#include "media/audio_coder.h"
#include "media/audio_endpoints.h"
#include "tesqua/text.h"

#include <algorithm>
#include <array>
#include <string>

namespace {

constexpr size_t PACKET_FRAMES = 480;
constexpr int32_t BITRATE = 64'000;
constexpr size_t ENDPOINTS_MAX = 32;
constexpr uint32_t OWNER_CHECK_MS = 50;
constexpr uint32_t REOPEN_PAUSE_MS = 500;

// The microphone is of use only while the host's sound arrives too.
bool is_wanted(const ClientStreams &streams)
{
    return streams.running && streams.audio_status == MORVEK_OK;
}

bool is_owner(ClientStreams &streams)
{
    std::lock_guard guard{streams.status_lock};
    return streams.status.self.owner;
}

// The settings may change while connected, and the microphone follows them.
template <typename Value>
Value current_setting(ClientStreams &streams, Value MorvekClientConfig::*field)
{
    std::lock_guard guard{streams.settings_lock};
    return streams.pending_config.*field;
}

// A setting that names no device is replaced by the default device's, which is listed first and has no id.
AudioEndpointEntry find_microphone(ClientStreams &streams)
{
    const std::vector<AudioEndpointEntry> endpoints = audio_adapter_get_all(ENDPOINTS_MAX, true);
    {
        std::lock_guard guard{streams.settings_lock};
        for (const AudioEndpointEntry &endpoint : endpoints) {
            if (microphone_setting(endpoint) == streams.pending_config.mic_id)
                return endpoint;
        }
        copy_text(streams.pending_config.mic_id, microphone_setting(AudioEndpointEntry{}));
    }
    app_log(LOG_NOISE, "Microphone not found, using default");
    return endpoints.empty() ? AudioEndpointEntry{} : endpoints.front();
}

int32_t open_microphone(ClientStreams &streams, AudioCapture &capture)
{
    const AudioEndpointEntry microphone = find_microphone(streams);
    AudioCaptureOptions options;
    options.device_id = microphone.id;
    const int32_t code = audio_capture_start(capture, options);
    if (code == MORVEK_OK)
        app_log(LOG_NOISE, "Client using microphone %s", microphone.name.c_str());
    return code;
}

// False when the microphone is no longer wanted.
bool pause_while_wanted(ClientStreams &streams)
{
    for (uint32_t waited = 0; waited < REOPEN_PAUSE_MS && is_wanted(streams); waited += OWNER_CHECK_MS)
        TSQ_Sleep(OWNER_CHECK_MS);
    return is_wanted(streams);
}

// Until it opens again or is no longer wanted; the failures after the first are not logged.
void reopen_microphone(ClientStreams &streams, AudioCapture &capture, int32_t lost_with)
{
    app_log(LOG_NOISE, "Client microphone lost with %d", lost_with);
    audio_capture_stop(capture);
    {
        std::lock_guard guard{streams.status_lock};
        streams.status.microphone_active = false;
    }
    for (int32_t logged = MORVEK_OK; pause_while_wanted(streams);) {
        const int32_t code = open_microphone(streams, capture);
        if (code == MORVEK_OK)
            return;
        if (code != logged)
            app_log(LOG_NOISE, "Client microphone init failed with %d", code);
        logged = code;
    }
}

int32_t send_next_packet(ClientStreams &streams, AudioCapture &capture, AudioCoder &coder)
{
    std::array<int16_t, PACKET_FRAMES> pcm;
    const int32_t polled = audio_capture_poll(capture, pcm);
    if (polled == MORVEK_WRN_NO_AUDIO) {
        TSQ_Sleep(std::max(current_setting(streams, &MorvekClientConfig::audio_poll_rate), 1));
        return MORVEK_OK;
    }
    if (polled != MORVEK_OK)
        return polled;

    std::array<uint8_t, MICROPHONE_DATA_MAX> data;
    size_t size = 0;
    if (const int32_t code = audio_encode(coder, streams.raw_audio, pcm, data, size))
        return code;
    client_send_device_report(streams, 0, DEVICE_MICROPHONE, MicrophonePacket{{data.data(), size}, !streams.raw_audio});

    std::lock_guard guard{streams.status_lock};
    streams.status.microphone_active = true;
    return MORVEK_OK;
}

} // namespace

void client_mic_thread(ClientStreams &streams)
{
    AudioCoder coder;
    if (!current_setting(streams, &MorvekClientConfig::mic_passthrough) ||
        audio_encode_init(coder, 1, AudioContent::Voice, BITRATE) != MORVEK_OK)
        return;

    while (is_wanted(streams) && !is_owner(streams))
        TSQ_Sleep(OWNER_CHECK_MS);
    if (!is_wanted(streams))
        return;

    AudioCapture capture{AudioCaptureKind::Microphone};
    if (const int32_t code = open_microphone(streams, capture)) {
        app_log(LOG_NOISE, "Client microphone init failed with %d", code);
        return;
    }

    while (is_wanted(streams)) {
        const int32_t code = send_next_packet(streams, capture, coder);
        if (code == MORVEK_ERR_AUDIO_CAPTURE_READ)
            reopen_microphone(streams, capture, code);
        else if (code != MORVEK_OK)
            return;
        if (!capture.state)
            return;
    }
}
