#include "app/telemetry/statistics.h"

#include "app/telemetry/members.h"
#include "tesqua/text.h"

#include <cmath>

namespace {

// By MetricChannel and MetricKind.
constexpr const char *CHANNEL_NAMES[] = {"video", "audio", "control"};
constexpr const char *METRIC_NAMES[] = {"encode_latency", "decode_latency", "network_latency",
                                        "bitrate",        "queued_frames",  "cg_events"};

double two_decimals(double value)
{
    return std::round(value * 100) / 100;
}

void telemetry_stat_to_json(const ReportMembers &peer, const MetricsStats &row)
{
    const ReportMembers series = peer.under(format_text("%s_%d_%s", CHANNEL_NAMES[static_cast<size_t>(row.channel)],
                                                        row.stream, METRIC_NAMES[static_cast<size_t>(row.kind)]));
    series.number("count", row.samples);
    series.number("minimum", two_decimals(row.minimum));
    series.number("maximum", two_decimals(row.maximum));
    series.number("mean", two_decimals(row.mean));
    series.number("variance", two_decimals(row.variance));
    series.number("deviation", two_decimals(row.deviation));
    if (row.has_threshold)
        series.number("warnings", row.warnings);
}

} // namespace

void telemetry_stats_to_json(TSQ_JSON *report, std::span<const MetricsStats> rows, uint32_t user_id, bool host)
{
    for (const MetricsStats &row : rows) {
        if (!host)
            telemetry_stat_to_json({report, "client_"}, row);
        else if (user_id == ALL_GUESTS || user_id == row.user_id)
            telemetry_stat_to_json({report, format_text("host_guest_%u_", row.user_id)}, row);
    }
}
