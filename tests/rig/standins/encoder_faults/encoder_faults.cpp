// Sits in front of Media Foundation's real H.264 encoder. RIG_ENCODER_FAULT is one of:
//     starved     it always asks for more input, and says so on standard error at its 30th frame
//     greedy      it asks for an output buffer of 3 MiB
//     no_memory   it asks for that, and no such buffer can be made
//     narrow=N    it refuses frames wider than N pixels
//     lose=N:K    the output of its Nth to its (N+K-1)th frame, counted over every transform, is made and lost, and
//                 each loss is told on standard error
// The latest input, whose stride is printed on standard error, is kept in the file that RIG_ENCODER_INPUT names.

#include "hook.h"
#include "tesqua/win32.h"

#include <mfapi.h>
#include <mferror.h>
#include <mftransform.h>

#include <atomic>
#include <cstdio>
#include <string_view>

namespace {

// Positions in IMFTransform's method table.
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

std::atomic<uint32_t> frames_in;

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

HRESULT WINAPI create_buffer(DWORD size, IMFMediaBuffer **buffer)
{
    return fault_is("no_memory") && size == GREEDY_SIZE ? E_OUTOFMEMORY : real_create_buffer(size, buffer);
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
