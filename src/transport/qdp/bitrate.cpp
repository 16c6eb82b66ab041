#include "transport/qdp/bitrate.h"

#include "core/log.h"

namespace {

constexpr uint32_t WINDOW_WORTH_JUDGING = 100;
constexpr uint32_t ROUNDS_PER_CUT = 60;
constexpr uint32_t ROUNDS_PER_RAISE = 30;
constexpr double CUT_FACTOR = 0.7;
constexpr uint32_t STEP_MAX = 5;
constexpr float MBPS_PER_STEP = 0.15f;
constexpr double BYTES_PER_MBIT = 1024 * 1024 / 8;

} // namespace

float QdpBitrate::estimate(const QdpSendFigures &figures, const QdpCongestionLevel &level, QdpTime rtt, QdpTime now)
{
    const bool congested = figures.window > WINDOW_WORTH_JUDGING &&
                           static_cast<double>(figures.congested) / figures.window > level.loss_threshold;

    if (congested && congested_rounds_++ % ROUNDS_PER_CUT == 0) {
        app_log(LOG_DEBUG, "cg event: cwindow: %u, dz: %u, rtt: %f", figures.window, figures.congested,
                static_cast<double>(rtt) / QDP_MS);
        throughput_ *= CUT_FACTOR;
        current_ = static_cast<float>(throughput_);
        congestion_events_++;
        rounds_ = 0;
    } else if (!congested && ++rounds_ % ROUNDS_PER_RAISE == 0) {
        congested_rounds_ = 0;
        raise(figures.bytes_sent, now);
    }

    // The maximum is shared among the guests and may fall below the minimum; it wins.
    return std::min(std::max(current_, minimum_), maximum_);
}

void QdpBitrate::raise(uint32_t bytes_sent, QdpTime now)
{
    if (reset_) {
        throughput_ = current_ = minimum_;
        reset_ = false;
    } else {
        const double seconds = static_cast<double>(now - time_of_raise_) / (1000 * QDP_MS);
        if (seconds > 0)
            throughput_ = std::max(throughput_, (bytes_sent - bytes_at_raise_) / BYTES_PER_MBIT / seconds);
        current_ += step_ * MBPS_PER_STEP;
        step_ = std::min(step_ + 2, STEP_MAX);
    }
    bytes_at_raise_ = bytes_sent;
    time_of_raise_ = now;
}

void QdpBitrate::set_bounds(float minimum, float maximum)
{
    current_ = std::min(current_, maximum_);
    minimum_ = minimum;
    maximum_ = maximum;
    step_ = 1;
}
