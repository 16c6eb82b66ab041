// amfrt64.dll: the encoders, the decoders and their capabilities.

#include "amf.h"

#include <algorithm>

namespace {

struct Kind {
    std::wstring_view id;
    bool encoder;
    bool h265;
    bool ten_bit;
};

constexpr Kind KINDS[] = {
    {L"AMFVideoEncoderVCE_AVC", true, false, false},       {L"AMFVideoEncoderHW_HEVC", true, true, false},
    {L"AMFVideoDecoderUVD_H264_AVC", false, false, false}, {L"AMFVideoDecoderHW_H265_HEVC", false, true, false},
    {L"AMFVideoDecoderHW_H265_MAIN10", false, true, true},
};

struct Caps : Object {
    bool hardware = false;
};

struct Component : Object {
    ~Component()
    {
        REQUIRE(!encoder && !decoder);
        context->components--;
    }

    Context *context = nullptr;
    Kind kind{};
    AMF_SURFACE_FORMAT format{};
    std::optional<SoftEncoder> encoder;
    std::optional<SoftDecoder> decoder;
    int64_t bitrate = 0;
    Held<Object> output;
    bool polled = false;

    const AMFVariant &property(const std::wstring &name, AMF_VARIANT_TYPE type)
    {
        const AMFVariant &value = properties[kind.encoder && kind.h265 ? L"Hevc" + name : name];
        if (value.type != type)
            contract_broken("the property %ls is missing or of another type", name.c_str());
        return value;
    }
};

void get_range(Object *, int32_t *min, int32_t *max)
{
    *min = 64;
    *max = 4096;
}

const Slots IO_CAPS = make_slots(false, {{3, get_range}, {4, get_range}});

AMF_RESULT GetInputCaps(Caps *, Object **input)
{
    if (const AMF_RESULT result = amf_fault())
        return result;
    *input = make<Object>(IO_CAPS);
    return AMF_OK;
}

const Slots CAPS = make_slots(true, {{13, +[](Caps *caps) { return caps->hardware ? 0 : -1; }}, {14, GetInputCaps}});

AMF_RESULT GetCaps(Component *component, Caps **caps)
{
    if (const AMF_RESULT result = amf_fault())
        return result;
    *caps = make<Caps>(CAPS);
    (*caps)->hardware = !component->kind.encoder || !component->kind.h265 || encodes_h265();
    return AMF_OK;
}

void start_encoder(Component &component, int32_t width, int32_t height)
{
    const AMFSize size = component.property(L"FrameSize", AMF_VARIANT_SIZE).size;
    REQUIRE(size.width == width && size.height == height && component.context->device);
    REQUIRE(!component.property(L"FillerDataEnable", AMF_VARIANT_BOOL).boolean);
    report("encoder", {{"h265", component.kind.h265}, {"format", component.format}});

    component.bitrate = component.property(L"PeakBitrate", AMF_VARIANT_INT64).integer;
    const EncoderSettings settings{
        .width = static_cast<uint32_t>(width),
        .height = static_cast<uint32_t>(height),
        .fps = component.property(L"FrameRate", AMF_VARIANT_RATE).rate.num,
        .bits_per_second = static_cast<uint32_t>(component.bitrate),
        .buffer_bits = static_cast<uint32_t>(component.property(L"VBVBufferSize", AMF_VARIANT_INT64).integer),
        .idr_period = static_cast<uint32_t>(component.properties[L"IDRPeriod"].integer),
        .h265 = component.kind.h265,
    };
    component.encoder.emplace(component.context->device, settings);
}

void start_decoder(Component &component)
{
    const uint8_t start_code[] = {0, 0, 0, 1};
    const auto &sets =
        reinterpret_cast<Buffer *>(component.property(L"ExtraData", AMF_VARIANT_INTERFACE).object)->bytes;
    int count = 0;
    for (auto at = sets.begin(); (at = std::search(at, sets.end(), start_code, std::end(start_code))) != sets.end();
         at++)
        count++;
    REQUIRE(count == (component.kind.h265 ? 3 : 2));
    REQUIRE(component.property(L"ReorderMode", AMF_VARIANT_INT64).integer == 2);
    REQUIRE(component.format == (component.kind.ten_bit ? AMF_SURFACE_P010 : AMF_SURFACE_NV12));
    component.decoder.emplace(component.kind.h265);
}

AMF_RESULT Init(Component *component, AMF_SURFACE_FORMAT format, int32_t width, int32_t height)
{
    if (const AMF_RESULT result = amf_fault())
        return result;
    component->format = format;
    if (component->kind.encoder)
        start_encoder(*component, width, height);
    else
        start_decoder(*component);
    return AMF_OK;
}

AMF_RESULT Flush(Component *component)
{
    component->output.reset();
    return AMF_OK;
}

AMF_RESULT Terminate(Component *component)
{
    REQUIRE(!component->output);
    component->encoder.reset();
    component->decoder.reset();
    return AMF_OK;
}

AMF_SURFACE_FORMAT format_of(DXGI_FORMAT format)
{
    switch (format) {
    case DXGI_FORMAT_B8G8R8A8_UNORM:
        return AMF_SURFACE_BGRA;
    case DXGI_FORMAT_R8G8B8A8_UNORM:
        return AMF_SURFACE_RGBA;
    case DXGI_FORMAT_R10G10B10A2_UNORM:
        return AMF_SURFACE_R10G10B10A2;
    default:
        contract_broken("a texture that the encoder cannot read");
    }
}

// The parameter sets have to be asked for with it.
bool forces_key_frame(const Component &component, const Surface &surface)
{
    constexpr int64_t IDR = 2;
    const std::wstring prefix = component.kind.h265 ? L"Hevc" : L"";
    const auto set = [&](const wchar_t *name) { return surface.properties.contains(prefix + name); };
    if (!set(L"ForcePictureType") || surface.properties.at(prefix + L"ForcePictureType").integer != IDR)
        return false;
    REQUIRE(component.kind.h265 ? set(L"InsertHeader") : set(L"InsertSPS") && set(L"InsertPPS"));
    return true;
}

void encode(Component &component, Surface &surface)
{
    REQUIRE(component.format == format_of(describe(surface.texture).Format));

    const int64_t bitrate = component.property(L"PeakBitrate", AMF_VARIANT_INT64).integer;
    if (std::exchange(component.bitrate, bitrate) != bitrate)
        component.encoder->set_bitrate(static_cast<uint32_t>(bitrate));
    component.output.reset(
        make_buffer(component.encoder->encode(surface.texture, forces_key_frame(component, surface))));
    report("frame", {{"texture", reinterpret_cast<intptr_t>(surface.texture)}});
}

AMF_RESULT SubmitInput(Component *component, Object *data)
{
    REQUIRE(component->encoder ? data->data_kind == &AMFSurface::IID
                               : component->decoder && data->data_kind == &AMFBuffer::IID);
    if (const AMF_RESULT result = amf_fault())
        return result;

    component->polled = false;
    if (component->encoder) {
        encode(*component, *static_cast<Surface *>(data));
    } else if (const auto format = component->decoder->decode(static_cast<Buffer *>(data)->bytes)) {
        REQUIRE(format->ten_bit == component->kind.ten_bit && !format->yuv444);
        component->output.reset(make_surface(*component->decoder, *format));
    }
    return AMF_OK;
}

// Nothing is ever ready at the first asking.
AMF_RESULT QueryOutput(Component *component, Object **data)
{
    if (const AMF_RESULT result = amf_fault())
        return result;
    if (!std::exchange(component->polled, true))
        return AMF_REPEAT;
    *data = component->output.release();
    return AMF_OK;
}

const Slots COMPONENT =
    make_slots(true, {{17, Init}, {19, Terminate}, {21, Flush}, {22, SubmitInput}, {23, QueryOutput}, {26, GetCaps}});

} // namespace

AMF_RESULT CreateComponent(void *, Context *context, const wchar_t *id, Object **result)
{
    const Kind *kind = std::ranges::find(KINDS, id, &Kind::id);
    REQUIRE(kind != std::end(KINDS) && context->bound);
    if (const AMF_RESULT failure = amf_fault())
        return failure;

    auto *component = make<Component>(COMPONENT);
    component->context = context;
    component->kind = *kind;
    context->components++;
    *result = component;
    return AMF_OK;
}
