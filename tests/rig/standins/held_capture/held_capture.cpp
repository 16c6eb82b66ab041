// A busy machine that holds up the thread that reads the sound: the first time that the process asks a capture client
// what waits, the caller sleeps RIG_CAPTURE_HOLD_MS first, while the system goes on recording into the client's
// buffer.
//
// Two more of what a loaded system may do, each at a device position given in milliseconds of sound since the
// stream began, "AT:MS":
// - RIG_CAPTURE_LATE_STAMPS: the packets from AT for MS all carry the performance-counter stamp of the end of that
//   stretch, as from a system whose own reader was held up for that while and stamped what it found when it came
//   back, while the sound and its device positions run on without a break;
// - RIG_CAPTURE_LOST: the packets from AT for MS are marked as a discontinuity, sound that the system lost, which the
//   reader drops.

#include "hook.h"
#include "sound_devices.h"
#include "tesqua/win32.h"

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <cstdlib>

namespace {

// Positions in IAudioCaptureClient's method table.
constexpr size_t GET_BUFFER = 3;
constexpr size_t GET_NEXT_PACKET_SIZE = 5;

constexpr UINT64 FRAMES_PER_MS = 48;
constexpr UINT64 UNITS_PER_MS = 10'000; // Of 100 ns.

struct Stretch {
    UINT64 at = 0; // In frames.
    UINT64 length = 0;
};

DWORD hold_ms;
std::atomic_flag held;
Stretch late_stamps;
Stretch lost;

HRESULT(STDMETHODCALLTYPE *real_next_packet_size)(IAudioCaptureClient *, UINT32 *);
HRESULT(STDMETHODCALLTYPE *real_get_buffer)(IAudioCaptureClient *, BYTE **, UINT32 *, DWORD *, UINT64 *, UINT64 *);

Stretch stretch(const char *name)
{
    const char *text = getenv(name);
    if (!text)
        return {};
    char *end = nullptr;
    const UINT64 at = strtoull(text, &end, 10);
    if (*end != ':')
        contract_broken("%s is AT:MS, not %s", name, text);
    return {at * FRAMES_PER_MS, strtoull(end + 1, nullptr, 10)};
}

HRESULT STDMETHODCALLTYPE get_buffer(IAudioCaptureClient *self, BYTE **data, UINT32 *frames, DWORD *flags,
                                     UINT64 *position, UINT64 *stamp)
{
    UINT64 own_position = 0;
    UINT64 own_stamp = 0;
    const HRESULT result = real_get_buffer(self, data, frames, flags, &own_position, &own_stamp);
    if (result == S_OK && *frames > 0) {
        const UINT64 late_until = late_stamps.at + late_stamps.length * FRAMES_PER_MS;
        if (own_position >= late_stamps.at && own_position < late_until)
            own_stamp += (late_until - own_position) * UNITS_PER_MS / FRAMES_PER_MS;
        if (own_position >= lost.at && own_position < lost.at + lost.length * FRAMES_PER_MS)
            *flags |= AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY;
    }
    if (position)
        *position = own_position;
    if (stamp)
        *stamp = own_stamp;
    return result;
}

HRESULT STDMETHODCALLTYPE next_packet_size(IAudioCaptureClient *self, UINT32 *frames)
{
    if (!held.test_and_set())
        Sleep(hold_ms);
    return real_next_packet_size(self, frames);
}

void hook_capture(IMMDeviceEnumerator *enumerator)
{
    ComPtr<IMMDevice> device;
    const ComPtr<IAudioCaptureClient> capture = make_capture_client(enumerator, eRender, device);
    real_next_packet_size = hook_method(capture.get(), GET_NEXT_PACKET_SIZE, next_packet_size);
    real_get_buffer = hook_method(capture.get(), GET_BUFFER, get_buffer);
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void *)
{
    if (reason == DLL_PROCESS_ATTACH) {
        const char *hold = getenv("RIG_CAPTURE_HOLD_MS");
        hold_ms = hold ? strtoul(hold, nullptr, 10) : 0;
        late_stamps = stretch("RIG_CAPTURE_LATE_STAMPS");
        lost = stretch("RIG_CAPTURE_LOST");
        on_first_device_enumerator(hook_capture);
    }
    return TRUE;
}
