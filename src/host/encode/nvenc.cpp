// H.264 and H.265 on NVIDIA adapters. The driver reads the captured texture where it lies.

#include "core/log.h"
#include "core/status.h"
#include "host/encode/back_ends.h"
#include "tesqua/win32.h"

#include <d3d11.h>
#include <ffnvcodec/nvEncodeAPI.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The header deprecates its name, but the driver serves it to every caller of this version of the interface.
constexpr GUID PRESET_LOW_LATENCY_HP{0x67082A44, 0x4BAD, 0x48FA, {0x98, 0xEA, 0x93, 0x05, 0x6D, 0x15, 0x0A, 0x58}};

constexpr uint32_t BITSTREAM_BUFFER_SIZE = 5 * 1024 * 1024;
constexpr uint32_t SLICE_MODE_COUNT = 3; // sliceModeData is the number of slices in a picture.
constexpr uint32_t SLICES_444 = 4;
constexpr uint32_t CHROMA_FORMAT_IDC_444 = 3;
constexpr uint32_t VIDEO_FORMAT_UNSPECIFIED = 5;

struct NveCodecCaps {
    bool supported = false;
    bool yuv444 = false;
    bool ten_bit = false;
};

struct NveEncoder {
    ~NveEncoder();

    UniqueModule module;
    NV_ENCODE_API_FUNCTION_LIST api{.version = NV_ENCODE_API_FUNCTION_LIST_VER};
    void *session = nullptr;
    NV_ENC_OUTPUT_PTR bitstream = nullptr;

    // Held from nve_encode to nve_release_output.
    NV_ENC_REGISTERED_PTR registered = nullptr;
    NV_ENC_INPUT_PTR mapped = nullptr;
    bool locked = false;

    NV_ENC_PRESET_CONFIG preset{.version = NV_ENC_PRESET_CONFIG_VER, .presetCfg = {.version = NV_ENC_CONFIG_VER}};
    NV_ENC_INITIALIZE_PARAMS init_params{};
    NV_ENC_BUFFER_FORMAT buffer_format = NV_ENC_BUFFER_FORMAT_UNDEFINED;
    uint32_t slices = 0;
    bool hevc = false;
    bool ten_bit = false;
    bool yuv444 = false;
    bool key_frame = false; // Asked for the next picture.

    ID3D11Device *device = nullptr;
    int64_t initial_refs = 0; // To the device, before the driver saw it.
    int64_t driver_refs = 0;
};

int64_t count_references(ID3D11Device *device)
{
    device->AddRef();
    return device->Release();
}

// Books the references to the device that the driver takes or gives back while the result lives.
[[nodiscard]] auto nve_device_refs_mark(NveEncoder &encoder)
{
    return ScopeExit{[&encoder, before = count_references(encoder.device)] {
        encoder.driver_refs += count_references(encoder.device) - before;
    }};
}

// The driver takes references for each frame and does not give them all back, which would keep the device for ever.
// Only once it is unloaded is it certain which: releasing one that it still means to release would free the device.
void nve_device_refs_restore(NveEncoder &encoder)
{
    const int64_t gained = count_references(encoder.device) - encoder.initial_refs;
    for (int64_t leaked = std::min(encoder.driver_refs, gained); leaked > 0; leaked--)
        encoder.device->Release();
}

void close_session(NveEncoder &encoder)
{
    const auto mark = nve_device_refs_mark(encoder);
    if (encoder.bitstream)
        encoder.api.nvEncDestroyBitstreamBuffer(encoder.session, encoder.bitstream);
    if (encoder.session)
        encoder.api.nvEncDestroyEncoder(encoder.session);
    encoder.module.reset();
}

NveEncoder::~NveEncoder()
{
    close_session(*this);
    nve_device_refs_restore(*this);
}

int32_t open_session(NveEncoder &encoder)
{
    decltype(NvEncodeAPICreateInstance) *create_instance = nullptr;
    encoder.module.reset(LoadLibraryW(L"nvEncodeAPI64.dll"));
    if (!encoder.module || !resolve(encoder.module, "NvEncodeAPICreateInstance", create_instance) ||
        create_instance(&encoder.api) != NV_ENC_SUCCESS)
        return MORVEK_ERR_ENCODER_RUNTIME;

    NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS open{
        .version = NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS_VER,
        .deviceType = NV_ENC_DEVICE_TYPE_DIRECTX,
        .device = encoder.device,
        .apiVersion = NVENCAPI_VERSION,
    };
    if (encoder.api.nvEncOpenEncodeSessionEx(&open, &encoder.session) != NV_ENC_SUCCESS)
        return MORVEK_ERR_ENCODER_SESSION;
    return MORVEK_OK;
}

bool hevc_has(NveEncoder &encoder, NV_ENC_CAPS capability)
{
    NV_ENC_CAPS_PARAM query{.version = NV_ENC_CAPS_PARAM_VER, .capsToQuery = capability};
    int value = 0;
    encoder.api.nvEncGetEncodeCaps(encoder.session, NV_ENC_CODEC_HEVC_GUID, &query, &value);
    return value != 0;
}

// Only H.265 leaves anything to decide: an adapter without H.264, or a frame too large, fails the initialisation.
int32_t nve_get_caps(NveEncoder &encoder, NveCodecCaps &h265)
{
    uint32_t count = 0;
    if (encoder.api.nvEncGetEncodeGUIDCount(encoder.session, &count) != NV_ENC_SUCCESS || count == 0)
        return MORVEK_ERR_ENCODER_CAPS;

    std::vector<GUID> codecs(count);
    if (encoder.api.nvEncGetEncodeGUIDs(encoder.session, codecs.data(), count, &count) != NV_ENC_SUCCESS)
        return MORVEK_ERR_ENCODER_CAPS;

    for (const GUID &codec : codecs) {
        if (codec == NV_ENC_CODEC_HEVC_GUID)
            h265 = {.supported = true,
                    .yuv444 = hevc_has(encoder, NV_ENC_CAPS_SUPPORT_YUV444_ENCODE),
                    .ten_bit = hevc_has(encoder, NV_ENC_CAPS_SUPPORT_10BIT_ENCODE)};
    }
    return MORVEK_OK;
}

void choose_features(NveEncoder &encoder, const EncoderParams &params, const NveCodecCaps &h265)
{
    encoder.ten_bit = params.ten_bit && h265.ten_bit;
    encoder.yuv444 = params.yuv444 && h265.yuv444;
    encoder.hevc = (params.h265 && h265.supported) || encoder.ten_bit || encoder.yuv444;
    encoder.slices = encoder.yuv444 ? SLICES_444 : params.slices;
}

void set_rate_control(NV_ENC_RC_PARAMS &rate, const EncoderParams &params)
{
    rate.rateControlMode = params.multipass ? NV_ENC_PARAMS_RC_2_PASS_VBR : NV_ENC_PARAMS_RC_VBR;
    rate.averageBitRate = rate.maxBitRate = encoder_current_bps(params);
    rate.vbvBufferSize = encoder_vbv_bits(params);
    rate.vbvInitialDelay = encoder_vbv_initial(params, rate.vbvBufferSize);
    rate.enableMinQP = rate.enableMaxQP = 1;
    rate.minQP.qpInterP = params.min_qp;
    rate.maxQP.qpInterP = params.max_qp;
}

void set_full_range(NV_ENC_CONFIG_H264_VUI_PARAMETERS &vui)
{
    vui.videoSignalTypePresentFlag = 1;
    vui.videoFormat = VIDEO_FORMAT_UNSPECIFIED;
    vui.videoFullRangeFlag = 1;
}

void set_h264(NV_ENC_CONFIG_H264 &h264, uint32_t gop_length, const EncoderParams &params)
{
    h264.maxNumRefFrames = 1;
    h264.idrPeriod = gop_length;
    h264.outputAUD = 0;
    h264.repeatSPSPPS = 1;
    if (params.full_range)
        set_full_range(h264.h264VUIParameters);
}

void set_hevc(NV_ENC_CONFIG_HEVC &hevc, uint32_t gop_length, const EncoderParams &params, const NveEncoder &encoder)
{
    hevc.maxNumRefFramesInDPB = 1;
    hevc.idrPeriod = gop_length;
    hevc.outputAUD = 0;
    hevc.repeatSPSPPS = 1;
    if (encoder.slices > 1) {
        hevc.sliceMode = SLICE_MODE_COUNT;
        hevc.sliceModeData = encoder.slices;
    }
    if (params.full_range)
        set_full_range(hevc.hevcVUIParameters);
    if (encoder.ten_bit)
        hevc.pixelBitDepthMinus8 = 2;
    if (encoder.yuv444)
        hevc.chromaFormatIDC = CHROMA_FORMAT_IDC_444;
}

int32_t nve_set_config(NveEncoder &encoder, const EncoderParams &params, const GUID &codec)
{
    if (encoder.api.nvEncGetEncodePresetConfig(encoder.session, codec, PRESET_LOW_LATENCY_HP, &encoder.preset) !=
        NV_ENC_SUCCESS)
        return MORVEK_ERR_ENCODER_PRESET;

    NV_ENC_CONFIG &config = encoder.preset.presetCfg;
    config.version = NV_ENC_CONFIG_VER;
    config.gopLength = params.idr_interval ? params.idr_interval : NVENC_INFINITE_GOPLENGTH;
    set_rate_control(config.rcParams, params);
    if (encoder.hevc)
        set_hevc(config.encodeCodecConfig.hevcConfig, config.gopLength, params, encoder);
    else
        set_h264(config.encodeCodecConfig.h264Config, config.gopLength, params);
    return MORVEK_OK;
}

int32_t start_encoding(NveEncoder &encoder, const CaptureDesc &frame, const EncoderParams &params)
{
    const GUID &codec = encoder.hevc ? NV_ENC_CODEC_HEVC_GUID : NV_ENC_CODEC_H264_GUID;
    if (const int32_t status = nve_set_config(encoder, params, codec))
        return status;

    encoder.init_params = {
        .version = NV_ENC_INITIALIZE_PARAMS_VER,
        .encodeGUID = codec,
        .presetGUID = PRESET_LOW_LATENCY_HP,
        .encodeWidth = frame.width,
        .encodeHeight = frame.height,
        .darWidth = frame.width,
        .darHeight = frame.height,
        .frameRateNum = params.fps,
        .frameRateDen = 1,
        .enableEncodeAsync = 0,
        .enablePTD = 1,
        .encodeConfig = &encoder.preset.presetCfg,
        .maxEncodeWidth = frame.width,
        .maxEncodeHeight = frame.height,
    };
    if (encoder.api.nvEncInitializeEncoder(encoder.session, &encoder.init_params) != NV_ENC_SUCCESS)
        return MORVEK_ERR_ENCODER_NONE;

    NV_ENC_CREATE_BITSTREAM_BUFFER buffer{
        .version = NV_ENC_CREATE_BITSTREAM_BUFFER_VER,
        .size = BITSTREAM_BUFFER_SIZE,
        .memoryHeap = NV_ENC_MEMORY_HEAP_SYSMEM_CACHED,
    };
    if (encoder.api.nvEncCreateBitstreamBuffer(encoder.session, &buffer) != NV_ENC_SUCCESS)
        return MORVEK_ERR_ENCODER_BITSTREAM;
    encoder.bitstream = buffer.bitstreamBuffer;
    return MORVEK_OK;
}

// These names list the channels from the highest bit down, DXGI's from the lowest up.
NV_ENC_BUFFER_FORMAT buffer_format(CaptureFormat format)
{
    if (format == CAPTURE_FORMAT_RGBA10)
        return NV_ENC_BUFFER_FORMAT_ABGR10;
    return format == CAPTURE_FORMAT_RGBA ? NV_ENC_BUFFER_FORMAT_ABGR : NV_ENC_BUFFER_FORMAT_ARGB;
}

int32_t nve_init(void **state, ID3D11Device *device, const CaptureDesc &frame, TextureKind, EncoderParams &params)
{
    auto encoder = std::make_unique<NveEncoder>();
    encoder->device = device;
    encoder->initial_refs = count_references(device);
    encoder->buffer_format = buffer_format(frame.format);
    const auto mark = nve_device_refs_mark(*encoder);
    if (const int32_t status = open_session(*encoder))
        return status;

    NveCodecCaps h265;
    if (const int32_t status = nve_get_caps(*encoder, h265))
        return status;
    choose_features(*encoder, params, h265);
    if (const int32_t status = start_encoding(*encoder, frame, params))
        return status;

    if (encoder->yuv444)
        log_setting("chroma", "4:4:4");
    encoder_log_hardware("nvidia", frame.format, encoder->hevc, params.multipass);
    *state = encoder.release();
    return MORVEK_OK;
}

void nve_update_bitrate(void *state, const EncoderParams &params)
{
    auto &encoder = *static_cast<NveEncoder *>(state);
    const auto mark = nve_device_refs_mark(encoder);
    NV_ENC_RC_PARAMS &rate = encoder.preset.presetCfg.rcParams;
    rate.averageBitRate = rate.maxBitRate = encoder_current_bps(params);

    NV_ENC_RECONFIGURE_PARAMS change{.version = NV_ENC_RECONFIGURE_PARAMS_VER,
                                     .reInitEncodeParams = encoder.init_params};
    if (const NVENCSTATUS result = encoder.api.nvEncReconfigureEncoder(encoder.session, &change))
        log_failure("nvEncReconfigureEncoder", result);
}

void nve_release_output(void *state)
{
    auto &encoder = *static_cast<NveEncoder *>(state);
    const auto mark = nve_device_refs_mark(encoder);
    if (std::exchange(encoder.locked, false))
        encoder.api.nvEncUnlockBitstream(encoder.session, encoder.bitstream);
    if (encoder.mapped)
        encoder.api.nvEncUnmapInputResource(encoder.session, std::exchange(encoder.mapped, nullptr));
    if (encoder.registered)
        encoder.api.nvEncUnregisterResource(encoder.session, std::exchange(encoder.registered, nullptr));
}

int32_t submit(NveEncoder &encoder, ID3D11Texture2D *texture)
{
    NV_ENC_REGISTER_RESOURCE resource{
        .version = NV_ENC_REGISTER_RESOURCE_VER,
        .resourceType = NV_ENC_INPUT_RESOURCE_TYPE_DIRECTX,
        .width = encoder.init_params.encodeWidth,
        .height = encoder.init_params.encodeHeight,
        .pitch = 0, // As a Direct3D resource must have it: the driver knows its layout.
        .resourceToRegister = texture,
        .bufferFormat = encoder.buffer_format,
    };
    if (encoder.api.nvEncRegisterResource(encoder.session, &resource) != NV_ENC_SUCCESS)
        return MORVEK_ERR_ENCODER_INPUT;
    encoder.registered = resource.registeredResource;

    NV_ENC_MAP_INPUT_RESOURCE map{.version = NV_ENC_MAP_INPUT_RESOURCE_VER, .registeredResource = encoder.registered};
    if (encoder.api.nvEncMapInputResource(encoder.session, &map) != NV_ENC_SUCCESS)
        return MORVEK_ERR_ENCODER_INPUT;
    encoder.mapped = map.mappedResource;

    NV_ENC_PIC_PARAMS picture{
        .version = NV_ENC_PIC_PARAMS_VER,
        .inputWidth = resource.width,
        .inputHeight = resource.height,
        .inputPitch = resource.width, // The header's choice when the pitch is not known.
        .inputBuffer = encoder.mapped,
        .outputBitstream = encoder.bitstream,
        .bufferFmt = map.mappedBufferFmt,
        .pictureStruct = NV_ENC_PIC_STRUCT_FRAME,
    };
    if (std::exchange(encoder.key_frame, false))
        picture.encodePicFlags = NV_ENC_PIC_FLAG_FORCEIDR | NV_ENC_PIC_FLAG_OUTPUT_SPSPPS;
    const auto set_slices = [&](auto &codec) {
        codec.sliceModeDataUpdate = 1;
        codec.sliceMode = SLICE_MODE_COUNT;
        codec.sliceModeData = encoder.slices;
    };
    if (encoder.hevc)
        set_slices(picture.codecPicParams.hevcPicParams);
    else
        set_slices(picture.codecPicParams.h264PicParams);
    return encoder.api.nvEncEncodePicture(encoder.session, &picture) == NV_ENC_SUCCESS ? MORVEK_OK : MORVEK_ERR_ENCODE;
}

int32_t nve_encode(void *state, ID3D11Texture2D *texture, std::span<const uint8_t> &output)
{
    auto &encoder = *static_cast<NveEncoder *>(state);
    ScopeExit undo{[&] { nve_release_output(state); }};
    const auto mark = nve_device_refs_mark(encoder); // Ends before `undo`, which has a mark of its own.
    if (const int32_t status = submit(encoder, texture))
        return status;

    NV_ENC_LOCK_BITSTREAM lock{.version = NV_ENC_LOCK_BITSTREAM_VER, .outputBitstream = encoder.bitstream};
    if (encoder.api.nvEncLockBitstream(encoder.session, &lock) != NV_ENC_SUCCESS)
        return MORVEK_ERR_ENCODER_OUTPUT;
    encoder.locked = true;
    if (lock.bitstreamSizeInBytes > ENCODER_MAX_OUTPUT)
        return MORVEK_ERR_ENCODER_OUTPUT_SIZE;

    undo.dismiss();
    output = {static_cast<const uint8_t *>(lock.bitstreamBufferPtr), lock.bitstreamSizeInBytes};
    return MORVEK_OK;
}

bool nve_request_key_frame(void *state)
{
    static_cast<NveEncoder *>(state)->key_frame = true;
    return true;
}

void nve_destroy(void **state)
{
    delete static_cast<NveEncoder *>(std::exchange(*state, nullptr));
}

bool nve_is_hardware()
{
    return true;
}

} // namespace

const EncoderOps ENCODER_NVENC = {
    .destroy = nve_destroy,
    .init = nve_init,
    .update_bitrate = nve_update_bitrate,
    .release_output = nve_release_output,
    .encode = nve_encode,
    .request_key_frame = nve_request_key_frame,
    .is_hardware = nve_is_hardware,
};
