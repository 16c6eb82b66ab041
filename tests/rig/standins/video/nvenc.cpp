// nvEncodeAPI64.dll. See runtime.h for its variables.

#include "runtime.h"
#include "soft_encoder.h"

#include <ffnvcodec/nvEncodeAPI.h>

#include <algorithm>

namespace {

constexpr GUID LOW_LATENCY_HP{0x67082A44, 0x4BAD, 0x48FA, {0x98, 0xEA, 0x93, 0x05, 0x6D, 0x15, 0x0A, 0x58}};

// The address of each member that a caller can hold is its handle.
struct Session : Counted {
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11Device> frame_cache; // A reference from the first frame to the end of the session.
    NV_ENC_INITIALIZE_PARAMS params{};
    std::optional<SoftEncoder> encoder;
    std::optional<std::span<uint8_t>> bitstream;
    ComPtr<ID3D11Texture2D> registered;
    NV_ENC_BUFFER_FORMAT format{};
    bool mapped = false;
    bool locked = false;
};

Session &session_of(void *handle)
{
    return *static_cast<Session *>(handle);
}

bool refused(const char *call = __builtin_FUNCTION())
{
    return fault(NV_ENC_ERR_GENERIC, call).has_value();
}

// The driver names channels from the highest bit down, DXGI from the lowest up.
NV_ENC_BUFFER_FORMAT format_of(DXGI_FORMAT format)
{
    switch (format) {
    case DXGI_FORMAT_B8G8R8A8_UNORM:
        return NV_ENC_BUFFER_FORMAT_ARGB;
    case DXGI_FORMAT_R8G8B8A8_UNORM:
        return NV_ENC_BUFFER_FORMAT_ABGR;
    case DXGI_FORMAT_R10G10B10A2_UNORM:
        return NV_ENC_BUFFER_FORMAT_ABGR10;
    default:
        contract_broken("a texture that the driver cannot read");
    }
}

NVENCSTATUS nvEncOpenEncodeSessionEx(NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS *params, void **handle)
{
    REQUIRE(params->version == NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS_VER && params->apiVersion == NVENCAPI_VERSION);
    REQUIRE(params->deviceType == NV_ENC_DEVICE_TYPE_DIRECTX);

    // A session that failed to open has to be destroyed too.
    auto *session = new Session;
    *handle = session;
    REQUIRE(SUCCEEDED(static_cast<IUnknown *>(params->device)->QueryInterface(COM_OUT(session->device))));
    return refused() ? NV_ENC_ERR_OUT_OF_MEMORY : NV_ENC_SUCCESS;
}

NVENCSTATUS nvEncDestroyEncoder(void *handle)
{
    REQUIRE(!session_of(handle).bitstream && !session_of(handle).registered);
    delete &session_of(handle);
    return NV_ENC_SUCCESS;
}

NVENCSTATUS nvEncGetEncodeGUIDCount(void *, uint32_t *count)
{
    *count = encodes_h265() ? 2 : 1;
    return refused() ? NV_ENC_ERR_GENERIC : NV_ENC_SUCCESS;
}

NVENCSTATUS nvEncGetEncodeGUIDs(void *, GUID *codecs, uint32_t capacity, uint32_t *count)
{
    const GUID all[] = {NV_ENC_CODEC_H264_GUID, NV_ENC_CODEC_HEVC_GUID};
    *count = std::min(capacity, encodes_h265() ? 2u : 1u);
    std::copy_n(all, *count, codecs);
    return refused() ? NV_ENC_ERR_GENERIC : NV_ENC_SUCCESS;
}

NVENCSTATUS nvEncGetEncodeCaps(void *, GUID codec, NV_ENC_CAPS_PARAM *query, int *value)
{
    REQUIRE(query->version == NV_ENC_CAPS_PARAM_VER && codec == NV_ENC_CODEC_HEVC_GUID);
    *value = query->capsToQuery == NV_ENC_CAPS_SUPPORT_YUV444_ENCODE ||
             query->capsToQuery == NV_ENC_CAPS_SUPPORT_10BIT_ENCODE;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS nvEncGetEncodePresetConfig(void *, GUID codec, GUID preset, NV_ENC_PRESET_CONFIG *out)
{
    NV_ENC_CONFIG &config = out->presetCfg;
    REQUIRE(out->version == NV_ENC_PRESET_CONFIG_VER && config.version == NV_ENC_CONFIG_VER);
    REQUIRE(preset == LOW_LATENCY_HP);
    config.frameIntervalP = 1;
    if (codec == NV_ENC_CODEC_HEVC_GUID)
        config.encodeCodecConfig.hevcConfig.chromaFormatIDC = 1;
    else
        config.encodeCodecConfig.h264Config.chromaFormatIDC = 1;
    return refused() ? NV_ENC_ERR_GENERIC : NV_ENC_SUCCESS;
}

void report_rate(const NV_ENC_RC_PARAMS &rate)
{
    report("encoder", {{"mode", rate.rateControlMode},
                       {"average", rate.averageBitRate},
                       {"peak", rate.maxBitRate},
                       {"vbv", rate.vbvBufferSize},
                       {"vbv_initial", rate.vbvInitialDelay},
                       {"min_qp", rate.enableMinQP ? rate.minQP.qpInterP : 0},
                       {"max_qp", rate.enableMaxQP ? rate.maxQP.qpInterP : 0}});
}

void report_codec(const auto &codec, const NV_ENC_CONFIG_H264_VUI_PARAMETERS &vui, uint32_t references, uint32_t depth)
{
    REQUIRE(codec.repeatSPSPPS && !codec.outputAUD);
    report("encoder", {{"idr_period", codec.idrPeriod},
                       {"references", references},
                       {"chroma", codec.chromaFormatIDC},
                       {"depth", depth},
                       {"slices", codec.sliceMode == 3 ? codec.sliceModeData : 0},
                       {"full_range", vui.videoSignalTypePresentFlag && vui.videoFullRangeFlag}});
}

NVENCSTATUS nvEncInitializeEncoder(void *handle, NV_ENC_INITIALIZE_PARAMS *params)
{
    Session &session = session_of(handle);
    const NV_ENC_CONFIG &config = *params->encodeConfig;
    const bool h265 = params->encodeGUID == NV_ENC_CODEC_HEVC_GUID;
    REQUIRE(params->version == NV_ENC_INITIALIZE_PARAMS_VER && config.version == NV_ENC_CONFIG_VER);
    REQUIRE(h265 ? encodes_h265() : params->encodeGUID == NV_ENC_CODEC_H264_GUID);
    REQUIRE(params->presetGUID == LOW_LATENCY_HP && config.frameIntervalP == 1 && params->frameRateDen == 1);
    REQUIRE(params->enablePTD && !params->enableEncodeAsync && !session.encoder);
    if (refused())
        return NV_ENC_ERR_INVALID_PARAM;

    const NV_ENC_CONFIG_H264 &h264 = config.encodeCodecConfig.h264Config;
    const NV_ENC_CONFIG_HEVC &hevc = config.encodeCodecConfig.hevcConfig;
    report("encoder", {{"h265", h265}, {"fps", params->frameRateNum}, {"gop", config.gopLength}});
    report_rate(config.rcParams);
    if (h265)
        report_codec(hevc, hevc.hevcVUIParameters, hevc.maxNumRefFramesInDPB, 8 + hevc.pixelBitDepthMinus8);
    else
        report_codec(h264, h264.h264VUIParameters, h264.maxNumRefFrames, 8);

    session.params = *params;
    session.encoder.emplace(session.device, EncoderSettings{
                                                .width = params->encodeWidth,
                                                .height = params->encodeHeight,
                                                .fps = params->frameRateNum,
                                                .bits_per_second = config.rcParams.maxBitRate,
                                                .buffer_bits = config.rcParams.vbvBufferSize,
                                                .idr_period = config.gopLength,
                                                .full_range = h264.h264VUIParameters.videoFullRangeFlag != 0,
                                                .h265 = h265,
                                            });
    return NV_ENC_SUCCESS;
}

NVENCSTATUS nvEncReconfigureEncoder(void *handle, NV_ENC_RECONFIGURE_PARAMS *change)
{
    Session &session = session_of(handle);
    const NV_ENC_INITIALIZE_PARAMS &params = change->reInitEncodeParams;
    REQUIRE(change->version == NV_ENC_RECONFIGURE_PARAMS_VER && !change->resetEncoder && !change->forceIDR);
    REQUIRE(params.version == NV_ENC_INITIALIZE_PARAMS_VER && params.encodeGUID == session.params.encodeGUID);
    if (refused())
        return NV_ENC_ERR_INVALID_PARAM;
    report_rate(params.encodeConfig->rcParams);
    session.encoder->set_bitrate(params.encodeConfig->rcParams.maxBitRate);
    return NV_ENC_SUCCESS;
}

NVENCSTATUS nvEncCreateBitstreamBuffer(void *handle, NV_ENC_CREATE_BITSTREAM_BUFFER *buffer)
{
    Session &session = session_of(handle);
    REQUIRE(buffer->version == NV_ENC_CREATE_BITSTREAM_BUFFER_VER && session.encoder && !session.bitstream);
    if (refused())
        return NV_ENC_ERR_OUT_OF_MEMORY;
    session.bitstream.emplace();
    buffer->bitstreamBuffer = &session.bitstream;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS nvEncDestroyBitstreamBuffer(void *handle, NV_ENC_OUTPUT_PTR buffer)
{
    Session &session = session_of(handle);
    REQUIRE(buffer == &session.bitstream && session.bitstream && !session.locked);
    session.bitstream.reset();
    return NV_ENC_SUCCESS;
}

NVENCSTATUS nvEncRegisterResource(void *handle, NV_ENC_REGISTER_RESOURCE *resource)
{
    Session &session = session_of(handle);
    auto *texture = static_cast<ID3D11Texture2D *>(resource->resourceToRegister);
    const D3D11_TEXTURE2D_DESC desc = describe(texture);
    REQUIRE(resource->version == NV_ENC_REGISTER_RESOURCE_VER && !session.registered);
    REQUIRE(resource->resourceType == NV_ENC_INPUT_RESOURCE_TYPE_DIRECTX && resource->pitch == 0);
    REQUIRE(resource->width == desc.Width && resource->height == desc.Height);
    REQUIRE(resource->bufferFormat == format_of(desc.Format));
    if (refused())
        return NV_ENC_ERR_RESOURCE_REGISTER_FAILED;

    session.device->AddRef(); // Never given back: it is for the caller to notice.
    session.frame_cache = com_share(session.device.get());
    session.registered = com_share(texture);
    session.format = resource->bufferFormat;
    resource->registeredResource = &session.registered;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS nvEncUnregisterResource(void *handle, NV_ENC_REGISTERED_PTR resource)
{
    Session &session = session_of(handle);
    REQUIRE(resource == &session.registered && session.registered && !session.mapped);
    session.registered.reset();
    return NV_ENC_SUCCESS;
}

NVENCSTATUS nvEncMapInputResource(void *handle, NV_ENC_MAP_INPUT_RESOURCE *map)
{
    Session &session = session_of(handle);
    REQUIRE(map->version == NV_ENC_MAP_INPUT_RESOURCE_VER && map->registeredResource == &session.registered);
    REQUIRE(session.registered && !session.mapped);
    if (refused())
        return NV_ENC_ERR_MAP_FAILED;
    session.mapped = true;
    map->mappedResource = &session.mapped;
    map->mappedBufferFmt = session.format;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS nvEncUnmapInputResource(void *handle, NV_ENC_INPUT_PTR input)
{
    Session &session = session_of(handle);
    REQUIRE(input == &session.mapped && session.mapped && !session.locked);
    session.mapped = false;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS nvEncEncodePicture(void *handle, NV_ENC_PIC_PARAMS *picture)
{
    Session &session = session_of(handle);
    const NV_ENC_PIC_PARAMS_H264 &h264 = picture->codecPicParams.h264PicParams;
    REQUIRE(picture->version == NV_ENC_PIC_PARAMS_VER && picture->pictureStruct == NV_ENC_PIC_STRUCT_FRAME);
    REQUIRE(picture->inputBuffer == &session.mapped && session.mapped && picture->bufferFmt == session.format);
    REQUIRE(picture->outputBitstream == &session.bitstream && session.bitstream && !session.locked);
    REQUIRE(picture->inputWidth == session.params.encodeWidth && picture->inputHeight == session.params.encodeHeight);
    if (refused())
        return NV_ENC_ERR_GENERIC;

    REQUIRE(!(picture->encodePicFlags & NV_ENC_PIC_FLAG_FORCEIDR) ||
            picture->encodePicFlags & NV_ENC_PIC_FLAG_OUTPUT_SPSPPS);
    session.bitstream = session.encoder->encode(session.registered, picture->encodePicFlags & NV_ENC_PIC_FLAG_FORCEIDR);
    REQUIRE(h264.sliceModeDataUpdate && h264.sliceMode == 3);
    report("frame", {{"texture", reinterpret_cast<intptr_t>(session.registered.get())}});
    return NV_ENC_SUCCESS;
}

NVENCSTATUS nvEncLockBitstream(void *handle, NV_ENC_LOCK_BITSTREAM *lock)
{
    Session &session = session_of(handle);
    REQUIRE(lock->version == NV_ENC_LOCK_BITSTREAM_VER && lock->outputBitstream == &session.bitstream);
    REQUIRE(!lock->doNotWait && !session.locked);
    if (refused())
        return NV_ENC_ERR_GENERIC;
    session.locked = true;
    lock->bitstreamBufferPtr = session.bitstream->data();
    lock->bitstreamSizeInBytes = static_cast<uint32_t>(session.bitstream->size());
    return NV_ENC_SUCCESS;
}

NVENCSTATUS nvEncUnlockBitstream(void *handle, NV_ENC_OUTPUT_PTR buffer)
{
    Session &session = session_of(handle);
    REQUIRE(buffer == &session.bitstream && session.locked);
    session.locked = false;
    std::ranges::fill(*session.bitstream, 0);
    return NV_ENC_SUCCESS;
}

} // namespace

EXPORT NVENCSTATUS NvEncodeAPICreateInstance(NV_ENCODE_API_FUNCTION_LIST *api)
{
    REQUIRE(api->version == NV_ENCODE_API_FUNCTION_LIST_VER);
    if (refused())
        return NV_ENC_ERR_INVALID_VERSION;

    *api = {
        .version = api->version,
        .nvEncGetEncodeGUIDCount = nvEncGetEncodeGUIDCount,
        .nvEncGetEncodeGUIDs = nvEncGetEncodeGUIDs,
        .nvEncGetEncodeCaps = nvEncGetEncodeCaps,
        .nvEncGetEncodePresetConfig = nvEncGetEncodePresetConfig,
        .nvEncInitializeEncoder = nvEncInitializeEncoder,
        .nvEncCreateBitstreamBuffer = nvEncCreateBitstreamBuffer,
        .nvEncDestroyBitstreamBuffer = nvEncDestroyBitstreamBuffer,
        .nvEncEncodePicture = nvEncEncodePicture,
        .nvEncLockBitstream = nvEncLockBitstream,
        .nvEncUnlockBitstream = nvEncUnlockBitstream,
        .nvEncMapInputResource = nvEncMapInputResource,
        .nvEncUnmapInputResource = nvEncUnmapInputResource,
        .nvEncDestroyEncoder = nvEncDestroyEncoder,
        .nvEncOpenEncodeSessionEx = nvEncOpenEncodeSessionEx,
        .nvEncRegisterResource = nvEncRegisterResource,
        .nvEncUnregisterResource = nvEncUnregisterResource,
        .nvEncReconfigureEncoder = nvEncReconfigureEncoder,
    };
    return NV_ENC_SUCCESS;
}
