#include "host/encode/encoder.h"

#include "core/log.h"
#include "core/status.h"
#include "host/encode/back_ends.h"
#include "transport/control.h"

#include <cmath>

namespace {

constexpr const EncoderOps *BACK_ENDS[] = {
    &ENCODER_NVENC,
    &ENCODER_AMF,
    &ENCODER_QUICK_SYNC,
    &ENCODER_MEDIA_FOUNDATION,
};

struct Feature {
    uint32_t flag;
    bool EncoderParams::*request;
};

// In the order in which they are given up.
constexpr Feature FEATURES[] = {
    {STREAM_FLAG_10BIT, &EncoderParams::ten_bit},
    {STREAM_FLAG_444, &EncoderParams::yuv444},
    {STREAM_FLAG_FULL_RANGE, &EncoderParams::full_range},
    {STREAM_FLAG_H265, &EncoderParams::h265},
};

constexpr double BITRATE_DEAD_BAND = 0.01; // Mbit/s.

bool give_up_feature(EncoderSelection &selection, uint32_t features)
{
    for (const Feature &feature : FEATURES) {
        if (selection.allowed & features & feature.flag) {
            selection.allowed &= ~feature.flag;
            return true;
        }
    }
    return false;
}

// An output on which nothing more can be lowered is given up.
EncoderFallback settle(EncoderSelection &selection, EncoderFallback fallback)
{
    selection.reduced = fallback.lower_fps || fallback.lower_display;
    fallback.output_unusable = !selection.reduced;
    return fallback;
}

// No computer has every vendor's runtime, so a missing one is no news.
bool runtime_absent(const Encoder &encoder, int32_t status)
{
    return status == MORVEK_ERR_ENCODER_RUNTIME ||
           (status == MORVEK_ERR_ENCODER_SESSION && encoder.kind != TextureKind::Captured);
}

} // namespace

constinit const std::span<const EncoderOps *const> encoder_table{BACK_ENDS};

Encoder::~Encoder()
{
    encoder_destroy(*this);
}

void encoder_log_hardware(const char *vendor, CaptureFormat input, bool hevc, bool multipass)
{
    log_setting("encoder", vendor);
    log_setting("input", input == CAPTURE_FORMAT_RGBA10 ? "rgba10" : "rgba");
    log_setting("codec", hevc ? "h265" : "h264");
    if (multipass)
        log_setting("multipass", "on");
}

void encoder_destroy(Encoder &encoder)
{
    if (encoder.ops)
        encoder.ops->destroy(&encoder.state);
    encoder.ops = nullptr;
}

int32_t encode_init(Encoder &encoder, EncoderSelection &selection, uint32_t features, ID3D11Device *device,
                    const CaptureDesc &frame, EncoderParams &params, std::span<const EncoderOps *const> table)
{
    if (frame.width > ENCODER_MAX_WIDTH || frame.height > ENCODER_MAX_HEIGHT)
        return MORVEK_ERR_FRAME_TOO_LARGE;

    encoder_destroy(encoder);
    if (params.software_only) {
        table = table.last(1);
        selection.allowed = 0;
    }
    for (const Feature &feature : FEATURES)
        params.*feature.request = (selection.allowed & features & feature.flag) != 0;

    for (const EncoderOps *row : table) {
        params.software = false;
        encoder.ops = row;
        encoder.kind = row->is_hardware() ? TextureKind::Captured : TextureKind::Nv12;

        const int32_t status = row->init(&encoder.state, device, frame, encoder.kind, params);
        if (status == MORVEK_OK) {
            log_setting("encode_x", frame.width);
            log_setting("encode_y", frame.height);
            selection.reduced = false;
            return MORVEK_OK;
        }

        log_failure_at(runtime_absent(encoder, status) ? LOG_DEBUG : LOG_INFO, status);
        encoder_destroy(encoder);
    }
    return MORVEK_ERR_ENCODER_NONE;
}

EncoderFallback encode_fallback(EncoderSelection &selection, uint32_t features, const DisplayOutput &output,
                                EncoderParams &params)
{
    if (!give_up_feature(selection, features) && selection.reduced)
        return {.output_unusable = true};

    EncoderFallback fallback;
    fallback.lower_fps = params.fps > ENCODER_FALLBACK_FPS;
    fallback.lower_display = output.right - output.left > int32_t{ENCODER_FALLBACK_WIDTH} ||
                             output.bottom - output.top > int32_t{ENCODER_FALLBACK_HEIGHT};
    if (fallback.lower_fps)
        params.fps = ENCODER_FALLBACK_FPS;
    return settle(selection, fallback);
}

void encode_fallback_display_kept(EncoderSelection &selection, EncoderFallback &fallback)
{
    fallback.lower_display = false;
    fallback = settle(selection, fallback);
}

int32_t encoder_encode(Encoder &encoder, ID3D11Texture2D *texture, std::span<const uint8_t> &output)
{
    output = {};
    return encoder.ops->encode(encoder.state, texture, output);
}

void encoder_release_output(Encoder &encoder)
{
    encoder.ops->release_output(encoder.state);
}

bool encoder_request_key_frame(Encoder &encoder)
{
    return encoder.ops->request_key_frame(encoder.state);
}

void encoder_set_bitrate(Encoder &encoder, EncoderParams &params, float mbps)
{
    if (std::abs(double{mbps} - params.current_bitrate) <= BITRATE_DEAD_BAND)
        return;

    params.current_bitrate = mbps;
    encoder.ops->update_bitrate(encoder.state, params);
}
