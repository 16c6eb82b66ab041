#include "session/metrics_series.h"

#include <algorithm>
#include <cmath>

namespace {

std::optional<float> warning_threshold(MetricKind kind)
{
    switch (kind) {
    case MetricKind::QueuedMessages:
        return 30.0f;
    case MetricKind::CongestionEvents:
        return 3.0f;
    default:
        return std::nullopt;
    }
}

void merge(MetricsRange &range, const MetricsRange &other)
{
    range.samples += other.samples;
    range.warnings += other.warnings;
    range.minimum = std::min(range.minimum, other.minimum);
    range.maximum = std::max(range.maximum, other.maximum);
}

} // namespace

void metrics_append(MetricsSeries &series, MetricKind kind, float value, bool closes_period)
{
    const auto threshold = warning_threshold(kind);
    merge(series.current, {1, threshold && value >= *threshold, value, value});

    // Welford's update.
    const double distance = value - series.mean;
    series.mean += distance / series.current.samples;
    series.squared_distances += distance * (value - series.mean);
    if (!closes_period)
        return;

    const double variance = std::exchange(series.squared_distances, 0) / series.current.samples;
    series.periods++;
    series.sum_of_means += std::exchange(series.mean, 0);
    series.sum_of_variances += variance;
    series.sum_of_deviations += std::sqrt(variance);
    merge(series.total, std::exchange(series.current, {}));
}

std::optional<MetricsStats> metrics_series_stats(const MetricsSeries &series, MetricKind kind)
{
    if (series.periods == 0)
        return std::nullopt;

    MetricsStats stats{};
    stats.kind = kind;
    stats.has_threshold = warning_threshold(kind).has_value();
    stats.periods = series.periods;
    stats.samples = series.total.samples;
    stats.warnings = series.total.warnings;
    stats.minimum = series.total.minimum;
    stats.maximum = series.total.maximum;
    stats.mean = static_cast<float>(series.sum_of_means / series.periods);
    stats.variance = static_cast<float>(series.sum_of_variances / series.periods);
    stats.deviation = static_cast<float>(series.sum_of_deviations / series.periods);
    return stats;
}
