// H.264 and H.265 on AMD adapters, always 4:2:0, 8 bits and limited range. The captured texture is wrapped, not copied.

#include "core/log.h"
#include "core/status.h"
#include "host/encode/back_ends.h"
#include "media/amf_runtime.h"

#include <cwchar>
#include <memory>

namespace {

constexpr const wchar_t *COMPONENT_H264 = L"AMFVideoEncoderVCE_AVC";
constexpr const wchar_t *COMPONENT_H265 = L"AMFVideoEncoderHW_HEVC";

constexpr AmfOpenErrors OPEN_ERRORS{
    .absent = MORVEK_ERR_ENCODER_RUNTIME,
    .unusable = MORVEK_ERR_ENCODER_RUNTIME,
    .context = MORVEK_ERR_ENCODER_SESSION,
    .device = MORVEK_ERR_ENCODER_DEVICE,
};

constexpr int64_t USAGE_ULTRA_LOW_LATENCY = 1;
constexpr int64_t USAGE_LOW_LATENCY = 2;
constexpr int64_t H264_PRESET_SPEED = 1;
constexpr int64_t H265_PRESET_SPEED = 10;
constexpr int64_t H264_PROFILE_HIGH = 100;
constexpr int64_t H265_PROFILE_MAIN = 1;
constexpr int64_t PEAK_CONSTRAINED_VBR = 2;
constexpr int64_t HEADERS_WITH_EVERY_IDR = 2;
constexpr int64_t PICTURE_TYPE_IDR = 2; // The same for both codecs.
constexpr int64_t BT709 = 1;
constexpr uint32_t VBV_FULL = 64;
constexpr size_t PROPERTY_NAME_MAX = 64;

struct AmfEncoder {
    AmfRuntime runtime;
    AmfCodec component;
    AmfPtr<AMFData> output; // Held from amf_encode to amf_release_output.
    bool hevc = false;
    bool key_frame = false; // Asked for the next picture.
};

enum class Need : uint8_t {
    Skipped,
    Wanted,
    Required, // A refusal means that the usage does not suit this runtime.
};

// `name` is that of the H.264 component.
struct Property {
    const wchar_t *name;
    AMFVariant value;
    Need need;
    const char *log_name;
};

// Runs for every frame, and so allocates nothing.
AMF_RESULT set_property(const AmfEncoder &encoder, auto *storage, const wchar_t *name, AMFVariant value)
{
    wchar_t h265_name[PROPERTY_NAME_MAX] = L"Hevc";
    wcscat_s(h265_name, name);
    return storage->table->SetProperty(storage, encoder.hevc ? h265_name : name, value);
}

// False when a required property is refused; the others are set all the same.
bool set_all(AmfEncoder &encoder, std::initializer_list<Property> properties)
{
    bool accepted = true;
    for (const auto &[name, value, need, log_name] : properties) {
        if (need != Need::Skipped &&
            !amf_succeeded(set_property(encoder, encoder.component.get(), name, value), log_name, "amf_log_if_error"))
            accepted &= need != Need::Required;
    }
    return accepted;
}

void amf_update_bitrate(void *state, const EncoderParams &params)
{
    auto &encoder = *static_cast<AmfEncoder *>(state);
    const AMFVariant rate = amf_integer(encoder_current_bps(params));
    AMFComponent *component = encoder.component;
    amf_succeeded(set_property(encoder, component, L"TargetBitrate", rate), "AMF_VIDEO_ENCODER_TARGET_BITRATE");
    amf_succeeded(set_property(encoder, component, L"PeakBitrate", rate), "AMF_VIDEO_ENCODER_PEAK_BITRATE");
}

// The usage comes first, since it resets the others.
bool set_mode(AmfEncoder &encoder, const CaptureDesc &frame, const EncoderParams &params, bool ultra_low_latency)
{
    using enum Need;
    const AMFVariant size{.type = AMF_VARIANT_SIZE, .size = {frame.width, frame.height}};
    const AMFVariant rate{.type = AMF_VARIANT_RATE, .rate = {params.fps, 1}};
    const std::initializer_list<Property> properties{
        {L"Usage", amf_integer(ultra_low_latency ? USAGE_ULTRA_LOW_LATENCY : USAGE_LOW_LATENCY), Required,
         ultra_low_latency ? "AMF_VIDEO_ENCODER_USAGE_ULTRA_LOW_LATENCY" : "AMF_VIDEO_ENCODER_USAGE_LOW_LATENCY"},
        {L"QualityPreset", amf_integer(encoder.hevc ? H265_PRESET_SPEED : H264_PRESET_SPEED), Wanted,
         "AMF_VIDEO_ENCODER_QUALITY_PRESET"},
        {L"FrameSize", size, Required, "AMF_VIDEO_ENCODER_FRAMESIZE"},
        {L"MaxNumRefFrames", amf_integer(1), Required, "AMF_VIDEO_ENCODER_MAX_NUM_REFRAMES"},
        {L"FrameRate", rate, Required, "AMF_VIDEO_ENCODER_FRAMERATE"},
        {L"RateControlSkipFrameEnable", amf_boolean(false), Wanted, "AMF_VIDEO_ENCODER_RATE_CONTROL_SKIP_FRAME_ENABLE"},
        {L"FillerDataEnable", amf_boolean(false), Required, "AMF_VIDEO_ENCODER_FILLER_DATA_ENABLE"},
        {L"RateControlMethod", amf_integer(PEAK_CONSTRAINED_VBR), Required, "AMF_VIDEO_ENCODER_RATE_CONTROL_METHOD"},
        {L"RateControlPreanalysisEnable", amf_boolean(true), params.multipass && !encoder.hevc ? Wanted : Skipped,
         "AMF_VIDEO_ENCODER_PREENCODE_ENABLE"},
    };
    return set_all(encoder, properties);
}

bool set_buffer_and_colour(AmfEncoder &encoder, const EncoderParams &params)
{
    using enum Need;
    const std::initializer_list<Property> properties{
        {L"VBVBufferSize", amf_integer(encoder_vbv_bits(params)), Required, "AMF_VIDEO_ENCODER_VBV_BUFFER_SIZE"},
        {L"InitialVBVBufferFullness", amf_integer(encoder_vbv_initial(params, VBV_FULL)), Required,
         "AMF_VIDEO_ENCODER_INITIAL_VBV_BUFFER_FULLNESS"},
        {L"InColorPrimaries", amf_integer(BT709), Wanted, "AMF_VIDEO_ENCODER_INPUT_COLOR_PRIMARIES"},
        {L"OutColorPrimaries", amf_integer(BT709), Wanted, "AMF_VIDEO_ENCODER_OUTPUT_COLOR_PRIMARIES"},
        {L"InColorTransferChar", amf_integer(BT709), Wanted, "AMF_VIDEO_ENCODER_INPUT_TRANSFER_CHARACTERISTIC"},
        {L"OutColorTransferChar", amf_integer(BT709), Wanted, "AMF_VIDEO_ENCODER_OUTPUT_TRANSFER_CHARACTERISTIC"},
        {L"InColorProfile", amf_integer(BT709), Wanted, "AMF_VIDEO_ENCODER_INPUT_COLOR_PROFILE"},
        {L"OutColorProfile", amf_integer(BT709), Wanted, "AMF_VIDEO_ENCODER_OUTPUT_COLOR_PROFILE"},
    };
    return set_all(encoder, properties);
}

bool set_h265(AmfEncoder &encoder, const EncoderParams &params)
{
    using enum Need;
    const std::initializer_list<Property> properties{
        {L"GOPSPerIDR", amf_integer(params.idr_interval), params.idr_interval > 1 ? Required : Skipped,
         "AMF_VIDEO_ENCODER_HEVC_NUM_GOPS_PER_IDR"},
        {L"GOPSize", amf_integer(0), Wanted, "AMF_VIDEO_ENCODER_HEVC_GOP_SIZE"},
        {L"HeaderInsertionMode", amf_integer(HEADERS_WITH_EVERY_IDR), Required,
         "AMF_VIDEO_ENCODER_HEVC_HEADER_INSERTION_MODE"},
        {L"MinQP_I", amf_integer(params.min_qp), Wanted, "AMF_VIDEO_ENCODER_HEVC_MIN_QP_I"},
        {L"MaxQP_I", amf_integer(params.max_qp), Wanted, "AMF_VIDEO_ENCODER_HEVC_MAX_QP_I"},
        {L"MinQP_P", amf_integer(params.min_qp), Wanted, "AMF_VIDEO_ENCODER_HEVC_MIN_QP_P"},
        {L"MaxQP_P", amf_integer(params.max_qp), Wanted, "AMF_VIDEO_ENCODER_HEVC_MAX_QP_P"},
        {L"Profile", amf_integer(H265_PROFILE_MAIN), Required, "AMF_VIDEO_ENCODER_HEVC_PROFILE"},
    };
    return set_all(encoder, properties);
}

bool set_h264(AmfEncoder &encoder, const EncoderParams &params)
{
    using enum Need;
    const std::initializer_list<Property> properties{
        {L"Profile", amf_integer(H264_PROFILE_HIGH), Required, "AMF_VIDEO_ENCODER_PROFILE"},
        {L"IDRPeriod", amf_integer(params.idr_interval), Required, "AMF_VIDEO_ENCODER_IDR_PERIOD"},
        {L"BReferenceEnable", amf_boolean(false), Required, "AMF_VIDEO_ENCODER_B_REFERENCE_ENABLE"},
        {L"MinQP", amf_integer(params.min_qp), Wanted, "AMF_VIDEO_ENCODER_MIN_QP"},
        {L"MaxQP", amf_integer(params.max_qp), Wanted, "AMF_VIDEO_ENCODER_MAX_QP"},
    };
    return set_all(encoder, properties);
}

bool amf_set_properties(AmfEncoder &encoder, const CaptureDesc &frame, const EncoderParams &params,
                        bool ultra_low_latency)
{
    bool accepted = set_mode(encoder, frame, params, ultra_low_latency);
    amf_update_bitrate(&encoder, params);
    accepted &= set_buffer_and_colour(encoder, params);
    accepted &= encoder.hevc ? set_h265(encoder, params) : set_h264(encoder, params);
    return accepted;
}

AMF_SURFACE_FORMAT surface_format(CaptureFormat format)
{
    if (format == CAPTURE_FORMAT_RGBA10)
        return AMF_SURFACE_R10G10B10A2;
    return format == CAPTURE_FORMAT_BGRA ? AMF_SURFACE_BGRA : AMF_SURFACE_RGBA;
}

int32_t amf_init(void **state, ID3D11Device *device, const CaptureDesc &frame, TextureKind, EncoderParams &params)
{
    auto encoder = std::make_unique<AmfEncoder>();
    AmfRuntime &runtime = encoder->runtime;
    AmfCodec &component = encoder->component;
    if (const int32_t status = amf_open(runtime, device, OPEN_ERRORS))
        return status;

    encoder->hevc = params.h265 && amf_get_caps(runtime, COMPONENT_H265).supported;
    const wchar_t *name = encoder->hevc ? COMPONENT_H265 : COMPONENT_H264;
    if (!amf_succeeded(runtime.factory->table->CreateComponent(runtime.factory, runtime.context, name, component.put()),
                       "AMFFactory_CreateComponent"))
        return MORVEK_ERR_ENCODER_COMPONENT;

    if (!amf_set_properties(*encoder, frame, params, true)) {
        app_log(LOG_INFO,
                "WARNING: Couldn't configure AMD encoder for ultra-low latency mode. Switching to low latency mode.");
        amf_set_properties(*encoder, frame, params, false);
    }
    if (!amf_succeeded(component->table->Init(component, surface_format(frame.format), frame.width, frame.height),
                       "AMFComponent_Init"))
        return MORVEK_ERR_ENCODER_NONE;

    encoder_log_hardware("amd", frame.format, encoder->hevc, params.multipass);
    *state = encoder.release();
    return MORVEK_OK;
}

// The parameter sets go with it, so that a decoder can start there.
void force_key_frame(const AmfEncoder &encoder, AMFSurface *surface)
{
    amf_succeeded(set_property(encoder, surface, L"ForcePictureType", amf_integer(PICTURE_TYPE_IDR)),
                  "AMF_VIDEO_ENCODER_FORCE_PICTURE_TYPE");
    if (encoder.hevc) {
        amf_succeeded(set_property(encoder, surface, L"InsertHeader", amf_boolean(true)),
                      "AMF_VIDEO_ENCODER_HEVC_INSERT_HEADER");
    } else {
        amf_succeeded(set_property(encoder, surface, L"InsertSPS", amf_boolean(true)), "AMF_VIDEO_ENCODER_INSERT_SPS");
        amf_succeeded(set_property(encoder, surface, L"InsertPPS", amf_boolean(true)), "AMF_VIDEO_ENCODER_INSERT_PPS");
    }
}

int32_t amf_encode(void *state, ID3D11Texture2D *texture, std::span<const uint8_t> &output)
{
    auto &encoder = *static_cast<AmfEncoder *>(state);
    AMFContext *context = encoder.runtime.context;

    AmfPtr<AMFSurface> surface;
    if (!amf_succeeded(context->table->CreateSurfaceFromDX11Native(context, texture, surface.put(), nullptr),
                       "AMFContext_CreateSurfaceFromDX11Native"))
        return MORVEK_ERR_ENCODER_INPUT;

    AmfPtr<AMFData> input;
    if (!amf_succeeded(amf_query(surface, input), "AMF_QueryInterface:AMFData"))
        return MORVEK_ERR_ENCODER_INPUT;
    amf_succeeded(set_property(encoder, surface.get(), L"InsertAUD", amf_boolean(false)),
                  "AMF_VIDEO_ENCODER_INSERT_AUD");
    if (std::exchange(encoder.key_frame, false))
        force_key_frame(encoder, surface.get());
    if (!amf_succeeded(encoder.component->table->SubmitInput(encoder.component, input), "AMFComponent_SubmitInput"))
        return MORVEK_ERR_ENCODE;

    AmfPtr<AMFData> coded;
    if (!amf_succeeded(amf_poll_output(encoder.component, coded), "AMFComponent_QueryOutput"))
        return MORVEK_ERR_ENCODER_OUTPUT;
    if (!coded) // A picture that went in and never came out is lost to the guests.
        return MORVEK_ERR_ENCODER_OUTPUT;

    AmfPtr<AMFBuffer> buffer;
    if (!amf_succeeded(amf_query(coded, buffer), "AMF_QueryInterface:AMFBuffer"))
        return MORVEK_ERR_ENCODER_OUTPUT;
    const size_t size = buffer->table->GetSize(buffer);
    if (size > ENCODER_MAX_OUTPUT)
        return MORVEK_ERR_ENCODER_OUTPUT_SIZE;

    output = {static_cast<const uint8_t *>(buffer->table->GetNative(buffer)), size};
    encoder.output = std::move(coded);
    return MORVEK_OK;
}

void amf_release_output(void *state)
{
    static_cast<AmfEncoder *>(state)->output.reset();
}

bool amf_request_key_frame(void *state)
{
    static_cast<AmfEncoder *>(state)->key_frame = true;
    return true;
}

void amf_destroy(void **state)
{
    delete static_cast<AmfEncoder *>(std::exchange(*state, nullptr));
}

bool amf_is_hardware()
{
    return true;
}

} // namespace

const EncoderOps ENCODER_AMF = {
    .destroy = amf_destroy,
    .init = amf_init,
    .update_bitrate = amf_update_bitrate,
    .release_output = amf_release_output,
    .encode = amf_encode,
    .request_key_frame = amf_request_key_frame,
    .is_hardware = amf_is_hardware,
};
