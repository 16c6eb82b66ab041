// A busy machine that holds up the thread that reads the sound: the first time that the process asks a capture client
// what waits, the caller sleeps RIG_CAPTURE_HOLD_MS first, while the system goes on recording into the client's
// buffer.

#include "hook.h"
#include "tesqua/win32.h"

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <cstdlib>

namespace {

// Positions in IAudioCaptureClient's method table.
constexpr size_t GET_NEXT_PACKET_SIZE = 5;

DWORD hold_ms;
std::atomic_flag held;

decltype(&CoCreateInstance) real_create_instance;
HRESULT(STDMETHODCALLTYPE *real_next_packet_size)(IAudioCaptureClient *, UINT32 *);

HRESULT STDMETHODCALLTYPE next_packet_size(IAudioCaptureClient *self, UINT32 *frames)
{
    if (!held.test_and_set())
        Sleep(hold_ms);
    return real_next_packet_size(self, frames);
}

void hook_capture(IMMDeviceEnumerator *enumerator)
{
    ComPtr<IMMDevice> device;
    ComPtr<IAudioClient> client;
    ComPtr<IAudioCaptureClient> capture;
    WAVEFORMATEX *format = nullptr;
    if (FAILED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, device.put())) ||
        FAILED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.put_void())) ||
        FAILED(client->GetMixFormat(&format)))
        contract_broken("there are no speakers to record");
    const HRESULT initialised =
        client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_LOOPBACK, 10'000'000, 0, format, nullptr);
    CoTaskMemFree(format);
    if (FAILED(initialised) || FAILED(client->GetService(COM_OUT(capture))))
        contract_broken("the speakers give no capture client");

    real_next_packet_size = hook_method(capture.get(), GET_NEXT_PACKET_SIZE, next_packet_size);
}

HRESULT WINAPI create_instance(REFCLSID type, IUnknown *outer, DWORD context, REFIID id, void **object)
{
    const HRESULT result = real_create_instance(type, outer, context, id, object);
    if (SUCCEEDED(result) && id == __uuidof(IMMDeviceEnumerator))
        once([&] { hook_capture(static_cast<IMMDeviceEnumerator *>(*object)); });
    return result;
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void *)
{
    if (reason == DLL_PROCESS_ATTACH) {
        const char *hold = getenv("RIG_CAPTURE_HOLD_MS");
        hold_ms = hold ? strtoul(hold, nullptr, 10) : 0;
        real_create_instance = hook_export(L"ole32.dll", "CoCreateInstance", create_instance);
    }
    return TRUE;
}
