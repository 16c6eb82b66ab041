// One metric of one channel over a session. Samples are folded in as they come, so a series never grows.
#pragma once

#include "session/metrics.h"

#include <limits>
#include <optional>

struct MetricsRange {
    uint32_t samples = 0;
    uint32_t warnings = 0;
    float minimum = std::numeric_limits<float>::max();
    float maximum = std::numeric_limits<float>::lowest();
};

struct MetricsSeries {
    // The running period.
    MetricsRange current;
    double mean = 0;
    double squared_distances = 0; // from the mean

    // The finished ones.
    MetricsRange total;
    uint32_t periods = 0;
    double sum_of_means = 0;
    double sum_of_variances = 0;
    double sum_of_deviations = 0;
};

void metrics_append(MetricsSeries &series, MetricKind kind, float value, bool closes_period);

// Nothing before the first period is finished. The caller fills in whose series it is.
std::optional<MetricsStats> metrics_series_stats(const MetricsSeries &series, MetricKind kind);
