// The last resort: H.264 on the processor, with whatever encoder Media Foundation offers.

#include "media/media_foundation.h"

#include "core/log.h"
#include "core/status.h"
#include "host/encode/back_ends.h"
#include "tesqua/time.h"

#include <codecapi.h>
#include <d3d11.h>
#include <icodecapi.h>

#include <cstring>

namespace {

constexpr GUID MEAN_BIT_RATE{STATIC_CODECAPI_AVEncCommonMeanBitRate};
constexpr GUID GOP_SIZE{STATIC_CODECAPI_AVEncMPVGOPSize};
constexpr GUID WORKER_THREADS{STATIC_CODECAPI_AVEncNumWorkerThreads};
constexpr GUID FORCE_KEY_FRAME{STATIC_CODECAPI_AVEncVideoForceKeyFrame};

constexpr uint32_t STRIDE_ALIGNMENT = 64;
constexpr LONGLONG SAMPLE_DURATION = 160000; // 16 ms in units of 100 ns, whatever the frame rate.

// How many milliseconds a transform that asks for more input is given to finish the frame it has.
constexpr uint32_t OUTPUT_PATIENCE_MS = 10;

struct MfteEncoder {
    MediaFoundation mf;
    ComPtr<IMFTransform> transform;
    ComPtr<ICodecAPI> codec_api; // Null when the transform has none.
    MfInputPool input;
    MfSample output;
    bool output_locked = false; // The caller is reading the output buffer.
    LONGLONG frame_count = 0;

    ID3D11Device *device = nullptr;
    ComPtr<ID3D11DeviceContext> context;
    ComPtr<ID3D11Texture2D> staging;

    // Those of the NV12 texture, which are even.
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;
};

uint32_t configured_bps(const EncoderParams &params)
{
    return static_cast<uint32_t>(params.bitrate) * 1000000;
}

HRESULT set_codec_value(ICodecAPI *codec_api, const GUID &key, uint32_t value)
{
    VARIANT variant{};
    variant.vt = VT_UI4;
    variant.ulVal = value;
    return codec_api->SetValue(&key, &variant);
}

// This back end stays at the configured rate, and does not follow the congestion control.
void mfte_update_bitrate(void *state, const EncoderParams &params)
{
    const auto &encoder = *static_cast<MfteEncoder *>(state);
    if (encoder.codec_api)
        set_codec_value(encoder.codec_api, MEAN_BIT_RATE, configured_bps(params));
}

void configure_codec(MfteEncoder &encoder, const EncoderParams &params)
{
    if (FAILED(encoder.transform.query(encoder.codec_api)))
        return;

    mfte_update_bitrate(&encoder, params);
    app_log(LOG_DEBUG, "'CODECAPI_AVEncMPVGOPSize' return value 0x%lX",
            set_codec_value(encoder.codec_api, GOP_SIZE, UINT32_MAX));
    app_log(LOG_DEBUG, "'CODECAPI_AVEncNumWorkerThreads' return value 0x%lX",
            set_codec_value(encoder.codec_api, WORKER_THREADS, 1));
}

bool set_output_type(MfteEncoder &encoder, const EncoderParams &params)
{
    const ComPtr<IMFMediaType> type = mf_create_video_type(encoder.mf, MFVideoFormat_H264);
    return type &&
           succeeded(mf_set_pair(type, MF_MT_FRAME_SIZE, encoder.width, encoder.height), "MFSetAttributeSize") &&
           succeeded(mf_set_pair(type, MF_MT_FRAME_RATE, params.fps, 1), "MFSetAttributeSize") &&
           succeeded(mf_set_pair(type, MF_MT_PIXEL_ASPECT_RATIO, 1, 1), "MFSetAttributeRatio") &&
           succeeded(type->SetUINT32(MF_MT_AVG_BITRATE, configured_bps(params)), "MF_MT_AVG_BITRATE") &&
           succeeded(type->SetUINT32(MF_MT_MAX_KEYFRAME_SPACING, INT32_MAX), "MF_MT_MAX_KEYFRAME_SPACING") &&
           succeeded(type->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 1), "MF_MT_ALL_SAMPLES_INDEPENDENT") &&
           succeeded(type->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive), "MF_MT_INTERLACE_MODE") &&
           succeeded(encoder.transform->SetOutputType(0, type, 0), "IMFTransform_SetOutputType");
}

bool set_input_type(MfteEncoder &encoder, const EncoderParams &params)
{
    const ComPtr<IMFMediaType> type = mf_create_video_type(encoder.mf, MFVideoFormat_NV12);
    return type && succeeded(mf_set_pair(type, MF_MT_FRAME_RATE, params.fps, 1), "MFSetAttributeSize") &&
           succeeded(type->SetUINT32(MF_MT_DEFAULT_STRIDE, encoder.stride), "MF_MT_DEFAULT_STRIDE") &&
           succeeded(mf_set_pair(type, MF_MT_FRAME_SIZE, encoder.width, encoder.height), "MFSetAttributeSize") &&
           succeeded(encoder.transform->SetInputType(0, type, 0), "IMFTransform_SetInputType");
}

int32_t mfte_init(void **state, ID3D11Device *device, const CaptureDesc &frame, TextureKind, EncoderParams &params)
{
    if (params.h265 || params.yuv444 || params.full_range || params.ten_bit)
        return MORVEK_ERR_CODEC_INIT;

    auto &encoder = *new MfteEncoder;
    *state = &encoder;
    encoder.device = device;
    encoder.width = frame.width & ~1u;
    encoder.height = frame.height & ~1u;
    encoder.stride = (encoder.width + STRIDE_ALIGNMENT - 1) / STRIDE_ALIGNMENT * STRIDE_ALIGNMENT;

    if (!mf_load(encoder.mf))
        return MORVEK_ERR_CODEC_INIT;

    encoder.transform = mf_create_h264_transform(encoder.mf, MfDirection::Encode);
    if (!encoder.transform)
        return MORVEK_ERR_CODEC_INIT;

    configure_codec(encoder, params);
    if (!set_output_type(encoder, params) || !set_input_type(encoder, params) ||
        !mf_create_sample(encoder.mf, ENCODER_MAX_OUTPUT, encoder.output) ||
        !mf_input_pool_create(encoder.mf, encoder.transform, encoder.stride * encoder.height * 3 / 2, encoder.input))
        return MORVEK_ERR_CODEC_INIT;

    device->GetImmediateContext(encoder.context.put());
    params.software = true;
    return MORVEK_OK;
}

bool create_staging(MfteEncoder &encoder, ID3D11Texture2D *texture)
{
    D3D11_TEXTURE2D_DESC desc;
    texture->GetDesc(&desc);
    if (desc.Format != DXGI_FORMAT_NV12 || desc.Width != encoder.width || desc.Height != encoder.height)
        return succeeded(E_INVALIDARG, "mfte_copy_texture");

    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.MiscFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    return succeeded(encoder.device->CreateTexture2D(&desc, nullptr, encoder.staging.put()),
                     "ID3D11Device_CreateTexture2D");
}

bool mfte_copy_texture(MfteEncoder &encoder, ID3D11Texture2D *texture, const MfSample &input)
{
    if (!encoder.staging && !create_staging(encoder, texture))
        return false;

    encoder.context->CopyResource(encoder.staging, texture);
    encoder.context->Flush();

    D3D11_MAPPED_SUBRESOURCE mapped;
    if (!succeeded(encoder.context->Map(encoder.staging, 0, D3D11_MAP_READ, 0, &mapped), "ID3D11DeviceContext_Map"))
        return false;
    const ScopeExit unmap{[&] { encoder.context->Unmap(encoder.staging, 0); }};

    BYTE *rows = nullptr;
    if (!succeeded(input.buffer->Lock(&rows, nullptr, nullptr), "IMFMediaBuffer_Lock"))
        return false;

    // On both sides the chroma rows follow the luma rows at the same pitch.
    const auto *source = static_cast<const BYTE *>(mapped.pData);
    for (size_t row = 0; row < encoder.height * 3 / 2; row++)
        memcpy(rows + row * encoder.stride, source + row * mapped.RowPitch, encoder.width);

    return succeeded(input.buffer->Unlock(), "IMFMediaBuffer_Unlock") &&
           succeeded(input.buffer->SetCurrentLength(input.capacity), "IMFMediaBuffer_SetCurrentLength");
}

bool submit_input(MfteEncoder &encoder, const MfSample &input)
{
    IMFSample *sample = input.sample;
    return succeeded(sample->SetSampleTime(encoder.frame_count++ * SAMPLE_DURATION), "IMFSample_SetSampleTime") &&
           succeeded(sample->SetSampleDuration(SAMPLE_DURATION), "IMFSample_SetSampleDuration") &&
           succeeded(encoder.transform->ProcessInput(0, sample, 0), "IMFTransform_ProcessInput");
}

bool fit_output_buffer(MfteEncoder &encoder)
{
    MFT_OUTPUT_STREAM_INFO info{};
    if (!succeeded(encoder.transform->GetOutputStreamInfo(0, &info), "IMFTransform_GetOutputStreamInfo"))
        return false;
    if (info.cbSize <= encoder.output.capacity)
        return true;

    app_log(LOG_DEBUG, "Resizing buffer to %lu", info.cbSize);
    return mf_create_sample(encoder.mf, info.cbSize, encoder.output);
}

int32_t collect_output(MfteEncoder &encoder, std::span<const uint8_t> &output)
{
    HRESULT result = mf_process_output(encoder.transform, encoder.output);
    for (uint32_t waited = 0; result == MF_E_TRANSFORM_NEED_MORE_INPUT; waited++) {
        if (waited == OUTPUT_PATIENCE_MS)
            return MORVEK_OK;
        TSQ_Sleep(1);
        result = mf_process_output(encoder.transform, encoder.output);
    }

    if (result == MF_E_BUFFERTOOSMALL) {
        app_log(LOG_DEBUG, "'IMFTransform_ProcessOutput' buffer too small HRESULT 0x%lX", result);
        return MORVEK_ERR_ENCODE;
    }

    BYTE *bytes = nullptr;
    DWORD length = 0;
    if (!succeeded(result, "IMFTransform_ProcessOutput") ||
        !succeeded(encoder.output.buffer->Lock(&bytes, nullptr, &length), "IMFMediaBuffer_Lock"))
        return MORVEK_ERR_ENCODE;

    encoder.output_locked = true;
    output = {bytes, length};
    return MORVEK_OK;
}

int32_t mfte_encode(void *state, ID3D11Texture2D *texture, std::span<const uint8_t> &output)
{
    auto &encoder = *static_cast<MfteEncoder *>(state);

    const MfSample *input = mf_input_pool_take(encoder.mf, encoder.input);
    // A frame that could not be copied never went in, so the transform's pictures have not moved on without it.
    if (!input || !mfte_copy_texture(encoder, texture, *input))
        return MORVEK_ERR_ENCODER_INPUT;
    if (!submit_input(encoder, *input) || !fit_output_buffer(encoder))
        return MORVEK_ERR_ENCODE;
    return collect_output(encoder, output);
}

void mfte_release_output(void *state)
{
    auto &encoder = *static_cast<MfteEncoder *>(state);
    if (std::exchange(encoder.output_locked, false))
        encoder.output.buffer->Unlock();
}

// Not every transform takes the request.
bool mfte_request_key_frame(void *state)
{
    const auto &encoder = *static_cast<MfteEncoder *>(state);
    return encoder.codec_api && SUCCEEDED(set_codec_value(encoder.codec_api, FORCE_KEY_FRAME, 1));
}

void mfte_destroy(void **state)
{
    delete static_cast<MfteEncoder *>(std::exchange(*state, nullptr));
}

bool mfte_is_hardware()
{
    return false;
}

} // namespace

const EncoderOps ENCODER_MEDIA_FOUNDATION = {
    .destroy = mfte_destroy,
    .init = mfte_init,
    .update_bitrate = mfte_update_bitrate,
    .release_output = mfte_release_output,
    .encode = mfte_encode,
    .request_key_frame = mfte_request_key_frame,
    .is_hardware = mfte_is_hardware,
};
