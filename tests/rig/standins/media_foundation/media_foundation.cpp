// Holds a program to Media Foundation's contract, which Wine does not enforce: nothing is made before MFStartup, and
// each MFShutdown ends one MFStartup that succeeded.

#include "hook.h"

#include <mfapi.h>
#include <mftransform.h>

#include <atomic>

namespace {

std::atomic<int> started;

decltype(&MFStartup) real_startup;
decltype(&MFShutdown) real_shutdown;
decltype(&MFTEnumEx) real_enumerate;
decltype(&MFCreateMediaType) real_create_type;
decltype(&MFCreateSample) real_create_sample;
decltype(&MFCreateMemoryBuffer) real_create_buffer;

void require_started(const char *call)
{
    if (started <= 0)
        contract_broken("%s before MFStartup", call);
}

HRESULT WINAPI startup(ULONG version, DWORD flags)
{
    const HRESULT result = real_startup(version, flags);
    if (SUCCEEDED(result))
        started++;
    return result;
}

HRESULT WINAPI shutdown()
{
    if (started-- <= 0)
        contract_broken("MFShutdown without MFStartup");
    return real_shutdown();
}

HRESULT WINAPI enumerate(GUID category, UINT32 flags, const MFT_REGISTER_TYPE_INFO *from,
                         const MFT_REGISTER_TYPE_INFO *to, IMFActivate ***found, UINT32 *count)
{
    require_started("MFTEnumEx");
    return real_enumerate(category, flags, from, to, found, count);
}

HRESULT WINAPI create_type(IMFMediaType **type)
{
    require_started("MFCreateMediaType");
    return real_create_type(type);
}

HRESULT WINAPI create_sample(IMFSample **sample)
{
    require_started("MFCreateSample");
    return real_create_sample(sample);
}

HRESULT WINAPI create_buffer(DWORD size, IMFMediaBuffer **buffer)
{
    require_started("MFCreateMemoryBuffer");
    return real_create_buffer(size, buffer);
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void *)
{
    if (reason == DLL_PROCESS_ATTACH) {
        real_startup = hook_export(L"mfplat.dll", "MFStartup", startup);
        real_shutdown = hook_export(L"mfplat.dll", "MFShutdown", shutdown);
        real_enumerate = hook_export(L"mfplat.dll", "MFTEnumEx", enumerate);
        real_create_type = hook_export(L"mfplat.dll", "MFCreateMediaType", create_type);
        real_create_sample = hook_export(L"mfplat.dll", "MFCreateSample", create_sample);
        real_create_buffer = hook_export(L"mfplat.dll", "MFCreateMemoryBuffer", create_buffer);
    }
    return TRUE;
}
