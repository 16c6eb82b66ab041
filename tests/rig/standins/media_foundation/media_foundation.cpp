// Holds a program to Media Foundation's contract, which Wine does not enforce: nothing is made before MFStartup, and
// each MFShutdown ends one MFStartup that succeeded. The system's video encoder holds each input sample, as a
// transform may that does not report MFT_INPUT_STREAM_DOES_NOT_ADDREF, until the next one comes; a sample that is
// still held must not be given again.

#include "hook.h"

#include <mfapi.h>
#include <mftransform.h>

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

namespace {

std::atomic<int> started;

decltype(&MFStartup) real_startup;
decltype(&MFShutdown) real_shutdown;
decltype(&MFTEnumEx) real_enumerate;
decltype(&MFCreateMediaType) real_create_type;
decltype(&MFCreateSample) real_create_sample;
decltype(&MFCreateMemoryBuffer) real_create_buffer;

// Positions in IMFTransform's method table.
constexpr size_t GET_INPUT_STREAM_INFO = 6;
constexpr size_t PROCESS_INPUT = 24;

using InputInfo = HRESULT (*)(IMFTransform *, DWORD, MFT_INPUT_STREAM_INFO *);
using ProcessInput = HRESULT (*)(IMFTransform *, DWORD, IMFSample *, DWORD);

// By method table. Each class holds the sample that it was given last, whichever of its transforms took it, so that
// no more than one is ever kept.
struct Originals {
    InputInfo input_info;
    ProcessInput process_input;
    IMFSample *held = nullptr; // One reference.
};
std::mutex lock;
std::map<void *, Originals> originals;

Originals &originals_of(IMFTransform *transform)
{
    std::lock_guard guard{lock};
    return originals.at(*reinterpret_cast<void **>(transform));
}

HRESULT input_info(IMFTransform *transform, DWORD stream, MFT_INPUT_STREAM_INFO *info)
{
    const HRESULT result = originals_of(transform).input_info(transform, stream, info);
    if (SUCCEEDED(result))
        info->dwFlags &= ~MFT_INPUT_STREAM_DOES_NOT_ADDREF;
    return result;
}

HRESULT process_input(IMFTransform *transform, DWORD stream, IMFSample *sample, DWORD flags)
{
    Originals &of_class = originals_of(transform);
    const ProcessInput real = of_class.process_input;
    std::unique_lock guard{lock};
    IMFSample *&kept = of_class.held;
    if (sample && sample == kept)
        contract_broken("ProcessInput with a sample that the transform still holds");
    guard.unlock();

    const HRESULT result = real(transform, stream, sample, flags);
    if (SUCCEEDED(result) && sample) {
        sample->AddRef();
        guard.lock();
        if (IMFSample *earlier = std::exchange(kept, sample))
            earlier->Release();
    }
    return result;
}

// The transform is kept, and with it the library that holds the changed table.
void hook_transform(IMFActivate *activate)
{
    IMFTransform *transform = nullptr;
    if (FAILED(activate->ActivateObject(IID_PPV_ARGS(&transform))))
        return;
    std::lock_guard guard{lock};
    if (originals.contains(*reinterpret_cast<void **>(transform)))
        return;
    Originals &real = originals[*reinterpret_cast<void **>(transform)];
    real.input_info = hook_method(transform, GET_INPUT_STREAM_INFO, input_info);
    real.process_input = hook_method(transform, PROCESS_INPUT, process_input);
}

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
    const HRESULT result = real_enumerate(category, flags, from, to, found, count);
    if (SUCCEEDED(result) && *count > 0 && category == MFT_CATEGORY_VIDEO_ENCODER)
        hook_transform(**found);
    return result;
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
