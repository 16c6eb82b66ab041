#include "media/audio_capture/voice.h"

#include "core/log.h"
#include "core/status.h"
#include "tesqua/bytes.h"
#include "tesqua/win32.h"

#include <audiopolicy.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr size_t DATAGRAM_MAX = 8192;
constexpr double VOICE_THRESHOLD = 0.01; // Root mean square, in steps of a sample.

// Anyone can send to the port, and a flood must not keep the audio thread from its capture.
constexpr uint32_t DATAGRAMS_PER_POLL = 256;

constexpr const wchar_t *VOICE_APPS[] = {L"Discord", L"Teamspeak"};
constexpr uint32_t ATTEMPTS_MAX = 5;

// 0 when the session is not a voice-chat program's.
DWORD voice_app_process(IAudioSessionEnumerator *sessions, int index)
{
    ComPtr<IAudioSessionControl> control;
    ComPtr<IAudioSessionControl2> session;
    CoTaskPtr<wchar_t> identifier;
    if (FAILED(sessions->GetSession(index, control.put())) || FAILED(control.query(session)) ||
        FAILED(session->GetSessionIdentifier(identifier.put())) || !identifier)
        return 0;

    DWORD process_id = 0;
    if (std::ranges::any_of(VOICE_APPS, [&](const wchar_t *name) { return wcsstr(identifier.get(), name); }))
        session->GetProcessId(&process_id);
    return process_id;
}

} // namespace

bool datagram_has_voice(Bytes datagram)
{
    const size_t count = datagram.size() / sizeof(int16_t);

    ByteReader in{datagram};
    double squares = 0;
    for (size_t i = 0; i < count; i++) {
        const double sample = static_cast<int16_t>(in.u16le());
        squares += sample * sample;
    }
    return count > 0 && std::sqrt(squares / static_cast<double>(count)) > VOICE_THRESHOLD;
}

bool voice_activity_poll(const UdpSocket &socket)
{
    uint8_t buffer[DATAGRAM_MAX];
    UdpDatagram datagram;
    bool voice = false;
    for (uint32_t i = 0; i < DATAGRAMS_PER_POLL && udp_receive(socket, buffer, datagram) == MORVEK_OK; i++)
        voice = voice || datagram_has_voice(datagram.bytes);
    return voice;
}

void voice_apps_offer(IMMDevice *device, VoiceAppAttempts &attempts, VoiceAppCallback callback, void *opaque)
{
    ComPtr<IAudioSessionManager2> manager;
    ComPtr<IAudioSessionEnumerator> sessions;
    int count = 0;
    if (FAILED(device->Activate(__uuidof(IAudioSessionManager2), CLSCTX_ALL, nullptr, manager.put_void())) ||
        FAILED(manager->GetSessionEnumerator(sessions.put())) || FAILED(sessions->GetCount(&count)))
        return;

    for (int index = 0; index < count; index++) {
        const uint32_t process_id = voice_app_process(sessions, index);
        if (process_id == 0 || attempts[process_id] >= ATTEMPTS_MAX)
            continue;

        if (callback(process_id, opaque) == 0) {
            app_log(LOG_DEBUG, "Detecting voice activity from PID %u", process_id);
            attempts[process_id] = ATTEMPTS_MAX;
        } else {
            app_log(LOG_INFO, "Found activity from PID %u but failed to activate, retrying", process_id);
            attempts[process_id]++;
        }
    }
}
