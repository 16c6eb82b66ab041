// A mute switch that lasts: Wine forgets it with the interface that set it. RIG_MUTED starts with it on. Each use is
// printed on standard error as "speakers: muted" or "speakers: unmuted".

#include "hook.h"
#include "sound_devices.h"
#include "tesqua/win32.h"

#include <endpointvolume.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <cstdio>

namespace {

// Positions in IAudioEndpointVolume's method table.
constexpr size_t SET_MUTE = 14;
constexpr size_t GET_MUTE = 15;

std::atomic<bool> muted;

HRESULT set_mute(IAudioEndpointVolume *, BOOL mute, const GUID *)
{
    muted = mute;
    fputs(mute ? "speakers: muted\n" : "speakers: unmuted\n", stderr);
    fflush(stderr);
    return S_OK;
}

HRESULT get_mute(IAudioEndpointVolume *, BOOL *mute)
{
    *mute = muted;
    return S_OK;
}

void hook_volume(IMMDeviceEnumerator *enumerator)
{
    ComPtr<IMMDevice> device;
    ComPtr<IAudioEndpointVolume> volume;
    if (FAILED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, device.put())) ||
        FAILED(device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr, volume.put_void())))
        contract_broken("there are no speakers to mute");

    hook_method(volume, SET_MUTE, set_mute);
    hook_method(volume, GET_MUTE, get_mute);
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void *)
{
    if (reason == DLL_PROCESS_ATTACH) {
        muted = getenv("RIG_MUTED") != nullptr;
        on_first_device_enumerator(hook_volume);
    }
    return TRUE;
}
