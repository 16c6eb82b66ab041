#include "core/snapshots.h"
#include "host/encode/encoder.h"

#include <algorithm>

namespace {

// The setting "encoder_min_qp" carries a flag above the quantiser.
constexpr uint32_t MIN_QP_MASK = 0x3F;
constexpr uint32_t MIN_QP_MULTIPASS = 0x40;

// Settings are not bounded from above, and converting a number that does not fit is undefined.
uint32_t truncate(double value)
{
    return static_cast<uint32_t>(std::clamp<double>(value, 0, UINT32_MAX));
}

} // namespace

void encoder_params_fill(EncoderParams &params, const MorvekHostConfig &config, size_t stream, bool set_current)
{
    const MorvekHostVideoConfig &video = config.video[stream];
    const auto min_qp = static_cast<uint32_t>(config.encoder_min_qp);

    params.fps = video.fps > 0 ? static_cast<uint32_t>(video.fps) : DEFAULT_FPS;
    params.min_qp = min_qp & MIN_QP_MASK;
    params.multipass = (min_qp & MIN_QP_MULTIPASS) != 0;
    params.max_qp = static_cast<uint32_t>(config.encoder_max_qp);
    params.bitrate = static_cast<float>(video.bitrate);
    params.min_bitrate = static_cast<float>(config.encoder_min_bitrate);
    params.vbv_max = static_cast<uint32_t>(config.vbv_max);
    params.vbv_multi = static_cast<float>(config.vbv_multi) / 10;
    params.vbv_initial = static_cast<uint32_t>(config.vbv_initial);
    params.idr_interval = static_cast<uint32_t>(config.idr_interval);
    params.slices = static_cast<uint32_t>(config.slices);

    params.software_only = config.software_encode;
    if (set_current)
        params.current_bitrate = params.min_bitrate;
}

uint32_t encoder_vbv_bits(const EncoderParams &params)
{
    const float kbit = params.bitrate * 1000 / static_cast<float>(params.fps) * params.vbv_multi;
    return truncate(std::min(params.vbv_max, truncate(kbit)) * 1000.0);
}

uint32_t encoder_current_bps(const EncoderParams &params)
{
    return truncate(double{params.current_bitrate} * 1000 * 1000);
}

uint32_t encoder_vbv_initial(const EncoderParams &params, uint32_t full)
{
    return truncate(params.vbv_initial / 100.0 * full);
}
