// Decoding on AMD adapters: 4:2:0 only, with 8 or 10 bits.
#include "client/decode/backend.h"
#include "core/log.h"
#include "core/status.h"
#include "media/amf_runtime.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr const wchar_t *COMPONENT_H264 = L"AMFVideoDecoderUVD_H264_AVC";
constexpr const wchar_t *COMPONENT_H265 = L"AMFVideoDecoderHW_H265_HEVC";
constexpr const wchar_t *COMPONENT_MAIN10 = L"AMFVideoDecoderHW_H265_MAIN10";

constexpr AmfOpenErrors OPEN_ERRORS{
    .absent = MORVEK_ERR_DECODER_RUNTIME,
    .unusable = MORVEK_ERR_DECODER_NONE,
    .context = MORVEK_ERR_CODEC_INIT,
    .device = MORVEK_ERR_CODEC_INIT,
};

constexpr int64_t REORDER_LOW_LATENCY = 2;
constexpr int64_t COLOUR_RANGE_FULL = 2;

struct AmdDecoder {
    AmfRuntime runtime;
    AmfPtr<AMFBuffer> input;
    AmfCodec component;
    bool ten_bit = false;
};

int32_t amd_shared_init(AmfRuntime &runtime)
{
    return amf_open(runtime, nullptr, OPEN_ERRORS);
}

AMF_RESULT fill_buffer(AMFContext *context, Bytes bytes, AmfPtr<AMFBuffer> &buffer)
{
    const AMF_RESULT result = context->table->AllocBuffer(context, AMF_MEMORY_HOST, bytes.size(), buffer.put());
    if (result == AMF_OK)
        std::memcpy(buffer->table->GetNative(buffer), bytes.data(), bytes.size());
    return result;
}

// The packet's header only says what the host asked of its encoder.
bool has_ten_bits(Bytes unit, NalCodec codec)
{
    uint32_t chroma_format = CHROMA_FORMAT_420;
    uint32_t bits_above_8 = 0;
    if (codec == NalCodec::H265)
        h26x_stream_props(unit, chroma_format, bits_above_8);
    return bits_above_8 > 0;
}

int32_t amd_init(void **state, const VideoPacket &packet, NalCodec codec)
{
    auto decoder = std::make_unique<AmdDecoder>();
    AmfRuntime &runtime = decoder->runtime;
    AmfCodec &component = decoder->component;
    if (const int32_t status = amd_shared_init(runtime))
        return status;

    const bool ten_bit = decoder->ten_bit = has_ten_bits(packet.data, codec);
    const wchar_t *name = ten_bit ? COMPONENT_MAIN10 : codec == NalCodec::H265 ? COMPONENT_H265 : COMPONENT_H264;
    if (!amf_succeeded(runtime.factory->table->CreateComponent(runtime.factory, runtime.context, name, component.put()),
                       "AMFFactory_CreateComponent"))
        return MORVEK_ERR_CODEC_INIT;

    std::vector<uint8_t> block;
    if (const int32_t status = decoder_parameter_sets(packet.data, block))
        return log_failure(status);

    const AMFComponentTable &table = *component->table;
    AmfPtr<AMFBuffer> buffer;
    AmfPtr<AMFInterface> extradata;
    if (!amf_succeeded(fill_buffer(runtime.context, block, buffer), "AMFContext_AllocBuffer") ||
        !amf_succeeded(amf_query(buffer, extradata), "AMF_QueryInterface:AMFInterface") ||
        !amf_succeeded(table.SetProperty(component, L"ExtraData", {.type = AMF_VARIANT_INTERFACE, .object = extradata}),
                       "AMF_VIDEO_DECODER_EXTRADATA") ||
        !amf_succeeded(table.SetProperty(component, L"ReorderMode", amf_integer(REORDER_LOW_LATENCY)),
                       "AMF_VIDEO_DECODER_REORDER_MODE") ||
        !amf_succeeded(table.Init(component, ten_bit ? AMF_SURFACE_P010 : AMF_SURFACE_NV12, 0, 0), "AMFComponent_Init"))
        return MORVEK_ERR_CODEC_INIT;

    decoder_log_hardware("amd", codec);
    log_setting("bitdepth", ten_bit ? "10-bit" : "8-bit");
    *state = decoder.release();
    return MORVEK_OK;
}

bool is_full_range(AMFSurface *surface)
{
    AMFVariant range{};
    return amf_succeeded(surface->table->GetProperty(surface, L"ColorRange", &range), "AMFSurface:VIDEO_COLOR_RANGE",
                         "amd_decode_frame") &&
           range.integer == COLOUR_RANGE_FULL;
}

int32_t copy_picture(AMFSurface *surface, bool ten_bit, DecodedFrame &frame)
{
    AMFPlane *luma = surface->table->GetPlane(surface, AMF_PLANE_Y);
    AMFPlane *chroma = surface->table->GetPlane(surface, AMF_PLANE_UV);
    if (!luma || !chroma)
        return MORVEK_ERR_DECODER_FORMAT;

    const auto row_size = static_cast<uint32_t>(luma->table->GetHPitch(luma));
    const auto rows = static_cast<uint32_t>(luma->table->GetVPitch(luma));
    const uint32_t pitch = ten_bit ? row_size / 2 : row_size;
    const uint64_t luma_size = uint64_t{row_size} * rows;
    if (luma_size + luma_size / 2 > sizeof frame.planes)
        return MORVEK_ERR_DECODER_PICTURE_SIZE;

    frame.header = {
        .format = ten_bit ? FrameFormat::P016 : FrameFormat::Nv12,
        .rotation = FrameRotation::Unspecified,
        .chroma = FrameChroma::Yuv420,
        .plane_bytes = static_cast<uint32_t>(luma_size + luma_size / 2),
        .width = std::min<uint32_t>(luma->table->GetWidth(luma), pitch),
        .height = std::min<uint32_t>(luma->table->GetHeight(luma), rows),
        .pitch = pitch,
        .rows = rows,
        .full_range = is_full_range(surface),
        .ten_bit = false,
    };
    std::memcpy(frame.planes, luma->table->GetNative(luma), luma_size);
    std::memcpy(frame.planes + luma_size, chroma->table->GetNative(chroma), luma_size / 2);
    return MORVEK_OK;
}

int32_t amd_decode_frame(void *state, Bytes unit, DecodedFrame &frame)
{
    auto &decoder = *static_cast<AmdDecoder *>(state);
    AMFComponent *component = decoder.component;

    AmfPtr<AMFData> input;
    AmfPtr<AMFData> output;
    if (!amf_succeeded(fill_buffer(decoder.runtime.context, unit, decoder.input), "AMFContext_AllocBuffer") ||
        !amf_succeeded(amf_query(decoder.input, input), "AMF_QueryInterface:AMFData") ||
        !amf_succeeded(component->table->SubmitInput(component, input), "AMFComponent_SubmitInput") ||
        !amf_succeeded(amf_poll_output(component, output), "AMFComponent_QueryOutput"))
        return MORVEK_ERR_CODEC_FRAME;
    if (!output)
        return MORVEK_WRN_DECODE_ACCEPTED;

    AmfPtr<AMFSurface> surface;
    if (!amf_succeeded(output->table->Convert(output, AMF_MEMORY_HOST), "AMF_Convert") ||
        !amf_succeeded(amf_query(output, surface), "AMF_QueryInterface:AMFSurface"))
        return MORVEK_ERR_CODEC_FRAME;
    return copy_picture(surface, decoder.ten_bit, frame);
}

void amd_destroy(void *state)
{
    delete static_cast<AmdDecoder *>(state);
}

DecoderCaps amd_get_caps(AmfRuntime &runtime, const wchar_t *component_name)
{
    const AmfCaps caps = amf_get_caps(runtime, component_name);
    return {.supported = caps.supported, .max_width = caps.max_width, .max_height = caps.max_height};
}

void amd_caps(DecoderCaps &h264, DecoderCaps &h265)
{
    AmfRuntime runtime;
    if (amd_shared_init(runtime) != MORVEK_OK)
        return;

    h264 = amd_get_caps(runtime, COMPONENT_H264);
    h265 = amd_get_caps(runtime, COMPONENT_H265);
    h265.ten_bit = amd_get_caps(runtime, COMPONENT_MAIN10).supported;
}

} // namespace

constinit const DecoderFuncs AMD_DECODER{amd_init, amd_decode_frame, amd_destroy, amd_caps};
