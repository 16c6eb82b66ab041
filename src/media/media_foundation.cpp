#include "media/media_foundation.h"

#include "core/log.h"
#include "tesqua/text.h"

#include <codecapi.h>

#include <algorithm>
#include <span>

namespace {

constexpr GUID LOW_LATENCY_MODE{STATIC_CODECAPI_AVLowLatencyMode};

void log_encoder_name(IMFActivate *activate)
{
    wchar_t name[512];
    if (SUCCEEDED(activate->GetString(MFT_FRIENDLY_NAME_Attribute, name, std::size(name), nullptr)))
        log_setting("encoder", narrow(name).c_str());
}

} // namespace

bool mf_load(MediaFoundation &mf)
{
    if (FAILED(mf.com.result())) {
        app_log(LOG_DEBUG, "'CoInitializeEx' in mft_init failed with HRESULT 0x%lX", mf.com.result());
        return false;
    }

    mf.library = load_system_library(L"mfplat.dll");
    if (!mf.library) {
        app_log(LOG_DEBUG, "'mfplat.dll' not found");
        return false;
    }

    decltype(&MFStartup) startup = nullptr;
    decltype(&MFShutdown) shutdown = nullptr;
    if (!resolve(mf.library, "MFStartup", startup) || !resolve(mf.library, "MFShutdown", shutdown) ||
        !resolve(mf.library, "MFCreateMemoryBuffer", mf.create_memory_buffer) ||
        !resolve(mf.library, "MFCreateMediaType", mf.create_media_type) ||
        !resolve(mf.library, "MFCreateSample", mf.create_sample) ||
        !resolve(mf.library, "MFTEnumEx", mf.enumerate_transforms)) {
        app_log(LOG_DEBUG, "All 'mfplat.dll' symbols not found");
        return false;
    }

    // Transforms need no network sources, so the light start does.
    if (!succeeded(startup(MF_VERSION, MFSTARTUP_LITE), "MFStartup"))
        return false;
    mf.started.reset(shutdown);
    return true;
}

ComPtr<IMFTransform> mf_create_h264_transform(const MediaFoundation &mf, MfDirection direction)
{
    const bool encode = direction == MfDirection::Encode;
    const MFT_REGISTER_TYPE_INFO nv12{MFMediaType_Video, MFVideoFormat_NV12};
    const MFT_REGISTER_TYPE_INFO h264{MFMediaType_Video, MFVideoFormat_H264};

    CoTaskPtr<IMFActivate *> found;
    UINT32 count = 0;
    if (!succeeded(mf.enumerate_transforms(encode ? MFT_CATEGORY_VIDEO_ENCODER : MFT_CATEGORY_VIDEO_DECODER,
                                           MFT_ENUM_FLAG_SYNCMFT, encode ? &nv12 : &h264, encode ? &h264 : &nv12,
                                           found.put(), &count),
                   "MFTEnumEx"))
        return {};

    const std::span<IMFActivate *> activates{found.get(), count};
    const ScopeExit release_activates{[&] { std::ranges::for_each(activates, com_release<IMFActivate>); }};
    if (activates.empty()) {
        app_log(LOG_DEBUG, encode ? "No encoders matched" : "No decoders matched");
        return {};
    }
    if (encode)
        log_encoder_name(activates.front());

    ComPtr<IMFTransform> transform;
    if (!succeeded(activates.front()->ActivateObject(COM_OUT(transform)), "IMFActivate_ActivateObject"))
        return {};

    ComPtr<IMFAttributes> attributes;
    if (SUCCEEDED(transform->GetAttributes(attributes.put())))
        attributes->SetUINT32(LOW_LATENCY_MODE, 1);
    return transform;
}

ComPtr<IMFMediaType> mf_create_video_type(const MediaFoundation &mf, const GUID &subtype)
{
    ComPtr<IMFMediaType> type;
    if (!succeeded(mf.create_media_type(type.put()), "MFCreateMediaType") ||
        !succeeded(type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video), "IMFMediaType_SetGUID") ||
        !succeeded(type->SetGUID(MF_MT_SUBTYPE, subtype), "IMFMediaType_SetGUID"))
        return {};
    return type;
}

HRESULT mf_set_pair(IMFAttributes *attributes, const GUID &key, uint32_t first, uint32_t second)
{
    return attributes->SetUINT64(key, uint64_t{first} << 32 | second);
}

bool mf_create_sample(const MediaFoundation &mf, uint32_t capacity, MfSample &sample)
{
    MfSample made{.capacity = capacity};
    if (!succeeded(mf.create_memory_buffer(capacity, made.buffer.put()), "MFCreateMemoryBuffer") ||
        !succeeded(mf.create_sample(made.sample.put()), "MFCreateSample") ||
        !succeeded(made.sample->AddBuffer(made.buffer), "IMFSample_AddBuffer"))
        return false;

    sample = std::move(made);
    return true;
}

bool mf_input_pool_create(const MediaFoundation &mf, IMFTransform *transform, uint32_t capacity, MfInputPool &pool)
{
    MFT_INPUT_STREAM_INFO info{};
    pool = {.held_by_transform =
                FAILED(transform->GetInputStreamInfo(0, &info)) || !(info.dwFlags & MFT_INPUT_STREAM_DOES_NOT_ADDREF),
            .capacity = capacity};
    return mf_input_pool_take(mf, pool) != nullptr;
}

// Whether anyone but the pool has a reference to the sample or its buffer.
bool still_held(const MfSample &sample)
{
    sample.sample->AddRef();
    sample.buffer->AddRef();
    const bool held = sample.sample->Release() > 1 || sample.buffer->Release() > 2;
    return held;
}

MfSample *mf_input_pool_take(const MediaFoundation &mf, MfInputPool &pool)
{
    for (MfSample &sample : pool.samples)
        if (!pool.held_by_transform || !still_held(sample))
            return &sample;
    MfSample made;
    if (pool.samples.size() == MfInputPool::SAMPLES_MAX || !mf_create_sample(mf, pool.capacity, made))
        return nullptr;
    return &pool.samples.emplace_back(std::move(made));
}

HRESULT mf_process_output(IMFTransform *transform, const MfSample &output, DWORD *status)
{
    output.sample->DeleteAllItems();
    output.buffer->SetCurrentLength(0);

    MFT_OUTPUT_DATA_BUFFER data{.pSample = output.sample};
    DWORD transform_status = 0;
    const HRESULT result = transform->ProcessOutput(0, 1, &data, &transform_status);

    const ComPtr<IMFCollection> events{data.pEvents};
    if (status)
        *status = data.dwStatus;
    return result;
}
