// Sits in front of Media Foundation's real H.264 encoder. RIG_ENCODER_FAULT is one of:
//     starved     it always asks for more input, and says so on standard error at its 30th frame
//     greedy      it asks for an output buffer of 3 MiB
//     no_memory   it asks for that, and no such buffer can be made
//     narrow=N    it refuses frames wider than N pixels
//     lose=N:K    the output of its Nth to its (N+K-1)th frame, counted over every transform, is made and lost, and
//                 each loss is told on standard error
//     lock=N      the program's Nth lock of a buffer that it has given the transform as input fails, so that frame
//                 never goes in
// The latest input, whose stride is printed on standard error, is kept in the file that RIG_ENCODER_INPUT names.

#include "hook.h"
#include "tesqua/win32.h"

#include <mfapi.h>
#include <mferror.h>
#include <mftransform.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <string_view>

namespace {

// Positions in IMFMediaBuffer's and IMFTransform's method tables.
constexpr size_t LOCK = 3;
constexpr size_t GET_OUTPUT_STREAM_INFO = 7;
constexpr size_t SET_INPUT_TYPE = 15;
constexpr size_t PROCESS_INPUT = 24;
constexpr size_t PROCESS_OUTPUT = 25;

constexpr DWORD GREEDY_SIZE = 3 * 1024 * 1024;
constexpr uint32_t STARVED_FRAMES_TOLD = 30;

decltype(&MFTEnumEx) real_enumerate;
decltype(&MFCreateMemoryBuffer) real_create_buffer;
HRESULT (*real_output_info)(IMFTransform *, DWORD, MFT_OUTPUT_STREAM_INFO *);
HRESULT (*real_set_input_type)(IMFTransform *, DWORD, IMFMediaType *, DWORD);
HRESULT (*real_input)(IMFTransform *, DWORD, IMFSample *, DWORD);
HRESULT (*real_output)(IMFTransform *, DWORD, DWORD, MFT_OUTPUT_DATA_BUFFER *, DWORD *);

HRESULT (*real_lock)(IMFMediaBuffer *, BYTE **, DWORD *, DWORD *);

std::atomic<uint32_t> frames_in;

// The buffers that have come in with a sample, and how often they have been locked since.
std::mutex inputs_lock;
std::set<IMFMediaBuffer *> inputs;
uint32_t input_locks;

bool fault_is(std::string_view name)
{
    const char *fault = getenv("RIG_ENCODER_FAULT");
    return fault && fault == name;
}

// Whether the frame that was put in last is one of those to be lost.
bool losing()
{
    const char *fault = getenv("RIG_ENCODER_FAULT");
    uint32_t first = 0, count = 0;
    if (!fault || sscanf(fault, "lose=%u:%u", &first, &count) != 2)
        return false;
    return frames_in >= first && frames_in - first < count;
}

HRESULT lock(IMFMediaBuffer *buffer, BYTE **bytes, DWORD *max_length, DWORD *length)
{
    uint32_t failing = 0;
    if (const char *fault = getenv("RIG_ENCODER_FAULT"); fault && sscanf(fault, "lock=%u", &failing) == 1) {
        std::lock_guard guard{inputs_lock};
        if (inputs.contains(buffer) && ++input_locks == failing)
            return E_OUTOFMEMORY;
    }
    return real_lock(buffer, bytes, max_length, length);
}

HRESULT WINAPI create_buffer(DWORD size, IMFMediaBuffer **buffer)
{
    if (fault_is("no_memory") && size == GREEDY_SIZE)
        return E_OUTOFMEMORY;
    const HRESULT result = real_create_buffer(size, buffer);
    if (SUCCEEDED(result))
        once([&] { real_lock = hook_method(*buffer, LOCK, lock); });
    return result;
}

void note_input(IMFSample *sample)
{
    ComPtr<IMFMediaBuffer> buffer;
    if (SUCCEEDED(sample->GetBufferByIndex(0, buffer.put()))) {
        std::lock_guard guard{inputs_lock};
        inputs.insert(buffer.get());
    }
}

HRESULT output_info(IMFTransform *transform, DWORD stream, MFT_OUTPUT_STREAM_INFO *info)
{
    const HRESULT result = real_output_info(transform, stream, info);
    if (fault_is("greedy") || fault_is("no_memory"))
        info->cbSize = GREEDY_SIZE;
    return result;
}

HRESULT set_input_type(IMFTransform *transform, DWORD stream, IMFMediaType *type, DWORD flags)
{
    fprintf(stderr, "encoder: stride %u\n", MFGetAttributeUINT32(type, MF_MT_DEFAULT_STRIDE, 0));
    fflush(stderr);

    const char *fault = getenv("RIG_ENCODER_FAULT");
    UINT32 widest = 0, width = 0, height = 0;
    if (fault && sscanf(fault, "narrow=%u", &widest) == 1 &&
        SUCCEEDED(MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &width, &height)) && width > widest)
        return MF_E_INVALIDMEDIATYPE;
    return real_set_input_type(transform, stream, type, flags);
}

HRESULT input(IMFTransform *transform, DWORD stream, IMFSample *sample, DWORD flags)
{
    if (const char *path = getenv("RIG_ENCODER_INPUT")) {
        ComPtr<IMFMediaBuffer> buffer;
        BYTE *bytes = nullptr;
        DWORD length = 0;
        if (FAILED(sample->GetBufferByIndex(0, buffer.put())) || FAILED(buffer->Lock(&bytes, nullptr, &length)))
            contract_broken("an input sample without a buffer");
        fwrite(bytes, 1, length, Unique<FILE *, fclose>{fopen(path, "wb")});
        buffer->Unlock();
    }
    note_input(sample);
    frames_in++;
    if (!fault_is("starved"))
        return real_input(transform, stream, sample, flags);

    if (frames_in == STARVED_FRAMES_TOLD) {
        fprintf(stderr, "encoder: starved of %u frames\n", STARVED_FRAMES_TOLD);
        fflush(stderr);
    }
    return S_OK;
}

HRESULT output(IMFTransform *transform, DWORD flags, DWORD count, MFT_OUTPUT_DATA_BUFFER *buffers, DWORD *status)
{
    if (fault_is("starved"))
        return MF_E_TRANSFORM_NEED_MORE_INPUT;

    const HRESULT result = real_output(transform, flags, count, buffers, status);
    if (FAILED(result) || !losing())
        return result;
    fprintf(stderr, "encoder: lost frame %u\n", frames_in.load());
    fflush(stderr);
    return E_FAIL;
}

// The transform is kept, and with it the library that holds the changed table.
void hook_transform(IMFActivate *activate)
{
    IMFTransform *transform = nullptr;
    if (FAILED(activate->ActivateObject(IID_PPV_ARGS(&transform))))
        contract_broken("the system's encoder cannot be activated");

    real_output_info = hook_method(transform, GET_OUTPUT_STREAM_INFO, output_info);
    real_set_input_type = hook_method(transform, SET_INPUT_TYPE, set_input_type);
    real_input = hook_method(transform, PROCESS_INPUT, input);
    real_output = hook_method(transform, PROCESS_OUTPUT, output);
}

HRESULT WINAPI enumerate(GUID category, UINT32 flags, const MFT_REGISTER_TYPE_INFO *from,
                         const MFT_REGISTER_TYPE_INFO *to, IMFActivate ***found, UINT32 *count)
{
    const HRESULT result = real_enumerate(category, flags, from, to, found, count);
    if (SUCCEEDED(result) && *count > 0 && category == MFT_CATEGORY_VIDEO_ENCODER)
        once([&] { hook_transform(**found); });
    return result;
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void *)
{
    if (reason == DLL_PROCESS_ATTACH) {
        real_enumerate = hook_export(L"mfplat.dll", "MFTEnumEx", enumerate);
        real_create_buffer = hook_export(L"mfplat.dll", "MFCreateMemoryBuffer", create_buffer);
    }
    return TRUE;
}
