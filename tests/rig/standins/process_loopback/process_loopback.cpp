// Process loopback, which Wine lacks. The sound server knows no Windows processes, so "everything but that process" is
// what plays on the device whose name holds "others", or on the default device when the machine has no such one.
// RIG_LOOPBACK_STALLS is the number of activations that never complete.
//
// Windows has process loopback from build 20348 on. RIG_WINDOWS_BUILD is the build that the system reports, by default
// one that has it; an earlier one refuses every activation, as Windows 10 does, and says "process loopback refused".

#include "tesqua/win32.h"

// Makes the headers below define their keys, which no library does.
#include <initguid.h>

// The interfaces, with their keys.

#include "hook.h"
#include "interfaces/audio_activation.h"
#include "tesqua/com_object.h"

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <functiondiscoverykeys_devpkey.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr ULONG FIRST_PROCESS_LOOPBACK_BUILD = 20348;
constexpr ULONG DEFAULT_BUILD = 22631;

std::atomic<int> stalls;
ULONG build;
LONG(WINAPI *real_get_version)(OSVERSIONINFOW *);

LONG WINAPI get_version(OSVERSIONINFOW *version)
{
    const LONG status = real_get_version(version);
    version->dwMajorVersion = 10;
    version->dwMinorVersion = 0;
    version->dwBuildNumber = build;
    return status;
}

bool plays_the_others(IMMDevice *device)
{
    ComPtr<IPropertyStore> properties;
    PROPVARIANT name{};
    const ScopeExit clear{[&] { PropVariantClear(&name); }};
    return SUCCEEDED(device->OpenPropertyStore(STGM_READ, properties.put())) &&
           SUCCEEDED(properties->GetValue(PKEY_Device_FriendlyName, &name)) && wcsstr(name.pwszVal, L"others");
}

HRESULT open_client(IUnknown **client)
{
    ComPtr<IMMDeviceEnumerator> enumerator;
    ComPtr<IMMDeviceCollection> devices;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, COM_OUT(enumerator))) ||
        FAILED(enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, devices.put())))
        contract_broken("process loopback on a thread without COM");

    ComPtr<IMMDevice> device;
    for (UINT i = 0; SUCCEEDED(devices->Item(i, device.put())) && !plays_the_others(device);)
        i++;
    if (!device && FAILED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, device.put())))
        return AUDCLNT_E_DEVICE_INVALIDATED;
    return device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void **>(client));
}

struct Operation final : ComObject<IActivateAudioInterfaceAsyncOperation> {
    ComPtr<IActivateAudioInterfaceCompletionHandler> handler;
    std::atomic<bool> completed = false;

    HRESULT STDMETHODCALLTYPE GetActivateResult(HRESULT *result, IUnknown **client) override
    {
        if (!completed)
            contract_broken("GetActivateResult before the activation completed");
        *result = open_client(client);
        return S_OK;
    }
};

DWORD WINAPI complete(void *opaque)
{
    const ComPtr<Operation> operation{static_cast<Operation *>(opaque)};
    operation->completed = true;
    operation->handler->ActivateCompleted(operation);
    return 0;
}

HRESULT WINAPI activate(const WCHAR *path, REFIID id, PROPVARIANT *blob,
                        IActivateAudioInterfaceCompletionHandler *handler,
                        IActivateAudioInterfaceAsyncOperation **result)
{
    AUDIOCLIENT_ACTIVATION_PARAMS params;
    if (wcscmp(path, L"VAD\\Process_Loopback") != 0 || id != __uuidof(IAudioClient) || !blob || blob->vt != VT_BLOB ||
        blob->blob.cbSize != sizeof params)
        contract_broken("not an activation of process loopback");

    memcpy(&params, blob->blob.pBlobData, sizeof params);
    ComPtr<IAgileObject> agile;
    if (params.type != 1 || params.mode != 1 || FAILED(handler->QueryInterface(COM_OUT(agile))))
        contract_broken("process loopback needs an exclusion and an agile handler");

    if (build < FIRST_PROCESS_LOOPBACK_BUILD) {
        fputs("process loopback refused\n", stderr);
        fflush(stderr);
        return E_NOTIMPL;
    }

    auto *operation = new Operation;
    operation->handler = com_share(handler);
    *result = operation;
    if (stalls-- > 0)
        return S_OK;

    fprintf(stderr, "process loopback without %u\n", params.process_id);
    fflush(stderr);
    QueueUserWorkItem(complete, com_share(operation).release(), WT_EXECUTEDEFAULT);
    return S_OK;
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void *)
{
    if (reason == DLL_PROCESS_ATTACH) {
        const char *given = getenv("RIG_LOOPBACK_STALLS");
        stalls = given ? atoi(given) : 0;
        const char *reported = getenv("RIG_WINDOWS_BUILD");
        build = reported ? strtoul(reported, nullptr, 10) : DEFAULT_BUILD;
        real_get_version = hook_export(L"ntdll.dll", "RtlGetVersion", get_version);
        hook_export(L"mmdevapi.dll", "ActivateAudioInterfaceAsync", activate);
    }
    return TRUE;
}
