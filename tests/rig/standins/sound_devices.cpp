#include "sound_devices.h"

#include "hook.h"

namespace {

decltype(&CoCreateInstance) real_create_instance;
void (*first_enumerator_hook)(IMMDeviceEnumerator *);

HRESULT WINAPI create_instance(REFCLSID type, IUnknown *outer, DWORD context, REFIID id, void **object)
{
    const HRESULT result = real_create_instance(type, outer, context, id, object);
    if (SUCCEEDED(result) && id == __uuidof(IMMDeviceEnumerator))
        once([&] { first_enumerator_hook(static_cast<IMMDeviceEnumerator *>(*object)); });
    return result;
}

} // namespace

void on_first_device_enumerator(void (*hook)(IMMDeviceEnumerator *enumerator))
{
    first_enumerator_hook = hook;
    real_create_instance = hook_export(L"ole32.dll", "CoCreateInstance", create_instance);
}

ComPtr<IAudioCaptureClient> make_capture_client(IMMDeviceEnumerator *enumerator, EDataFlow flow,
                                                ComPtr<IMMDevice> &device)
{
    const bool loopback = flow == eRender;
    const char *name = loopback ? "speakers" : "microphone";
    ComPtr<IAudioClient> client;
    ComPtr<IAudioCaptureClient> capture;
    WAVEFORMATEX *format = nullptr;
    if (FAILED(enumerator->GetDefaultAudioEndpoint(flow, eConsole, device.put())) ||
        FAILED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.put_void())) ||
        FAILED(client->GetMixFormat(&format)))
        contract_broken("there is no %s to record", name);
    const HRESULT initialised = client->Initialize(
        AUDCLNT_SHAREMODE_SHARED, loopback ? AUDCLNT_STREAMFLAGS_LOOPBACK : 0, 10'000'000, 0, format, nullptr);
    CoTaskMemFree(format);
    if (FAILED(initialised) || FAILED(client->GetService(COM_OUT(capture))))
        contract_broken("no capture client came from the %s", name);
    return capture;
}
