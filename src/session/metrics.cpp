#include "session/metrics.h"

#include "session/client.h"
#include "session/host.h"
#include "session/metrics_series.h"
#include "tesqua/thread.h"
#include "tesqua/time.h"

#include <algorithm>
#include <array>

namespace {

constexpr double PERIOD_MS = 60'000;
constexpr size_t KIND_COUNT = static_cast<size_t>(MetricKind::CongestionEvents) + 1;

struct Group {
    MetricChannel channel;
    uint8_t stream;
};

// In the order of the session report.
constexpr Group GROUPS[] = {
    {MetricChannel::Audio, 0}, {MetricChannel::Control, 0}, {MetricChannel::Video, 0},
    {MetricChannel::Video, 1}, {MetricChannel::Video, 2},
};

using GroupSeries = std::array<MetricsSeries, KIND_COUNT>;

struct GuestEntry {
    uint32_t user_id;
    std::array<GroupSeries, std::size(GROUPS)> groups{};
};

// Who is there to be sampled.
struct Round {
    std::vector<MorvekGuest> guests;
    std::array<bool, VIDEO_STREAM_COUNT> stream_in_use{};
};

Round host_round(MorvekInstance *instance)
{
    Round round;
    MorvekHostStatus status;
    MorvekHostGetGuests(instance, GUESTS_CONNECTED, &round.guests);
    MorvekHostGetStatus(instance, &status);
    for (uint8_t stream = 0; stream < VIDEO_STREAM_COUNT; stream++)
        round.stream_in_use[stream] = status.pipeline.stream_guests[stream] > 0;
    return round;
}

Round client_round(MorvekInstance *instance)
{
    MorvekClientStatus status{};
    if (MorvekClientGetStatus(instance, &status) != CLIENT_CONNECTED)
        return {};
    return {{status.self}, std::to_array(status.frame_ok)};
}

const MorvekMetrics &metrics_of(const MorvekGuest &guest, Group group)
{
    if (group.channel == MetricChannel::Video)
        return guest.video[group.stream];
    return group.channel == MetricChannel::Audio ? guest.audio : guest.control;
}

void metrics_sample_stream(GroupSeries &series, MetricChannel channel, const MorvekMetrics &metrics, bool host,
                           bool closes_period)
{
    const auto sample = [&](MetricKind kind, auto value) {
        metrics_append(series[static_cast<size_t>(kind)], kind, static_cast<float>(value), closes_period);
    };
    const bool media = channel != MetricChannel::Control;

    sample(MetricKind::NetworkLatency, metrics.network_latency);
    sample(MetricKind::Bitrate, metrics.bitrate);
    if (media && host)
        sample(MetricKind::EncodeLatency, metrics.encode_latency);
    if (media && !host)
        sample(MetricKind::DecodeLatency, metrics.decode_latency);
    if (host)
        sample(MetricKind::CongestionEvents, metrics.congestion_events);

    // Messages queue up where they are received: media on the client, control on the host.
    if (media != host)
        sample(MetricKind::QueuedMessages, metrics.queued_messages);
}

GuestEntry &entry_for(std::vector<GuestEntry> &entries, uint32_t user_id)
{
    const auto found = std::ranges::find(entries, user_id, &GuestEntry::user_id);
    return found != entries.end() ? *found : entries.emplace_back(user_id);
}

} // namespace

struct MetricsRecorder {
    MorvekInstance *const instance;
    const bool host;
    Mutex lock{};
    TSQ_Time period_start = TSQ_GetTime();
    std::vector<GuestEntry> entries{};
};

MetricsRecorder *metrics_create(MorvekInstance *instance, bool host)
{
    return new MetricsRecorder{instance, host};
}

void metrics_destroy(MetricsRecorder **recorder)
{
    delete std::exchange(*recorder, nullptr);
}

void metrics_reset(MetricsRecorder *recorder)
{
    std::lock_guard guard{recorder->lock};
    recorder->period_start = TSQ_GetTime();
    recorder->entries.clear();
}

void metrics_tick(MetricsRecorder *recorder)
{
    const Round round = recorder->host ? host_round(recorder->instance) : client_round(recorder->instance);

    std::lock_guard guard{recorder->lock};
    const bool closes_period = ms_since(recorder->period_start) >= PERIOD_MS;
    if (closes_period)
        recorder->period_start = TSQ_GetTime();

    for (const MorvekGuest &guest : round.guests) {
        GuestEntry &entry = entry_for(recorder->entries, guest.user_id);
        for (size_t i = 0; i < std::size(GROUPS); i++) {
            const Group group = GROUPS[i];
            if (group.channel != MetricChannel::Video || round.stream_in_use[group.stream])
                metrics_sample_stream(entry.groups[i], group.channel, metrics_of(guest, group), recorder->host,
                                      closes_period);
        }
    }
}

std::vector<MetricsStats> metrics_rows(MetricsRecorder *recorder)
{
    std::vector<MetricsStats> rows;
    std::lock_guard guard{recorder->lock};
    for (uint32_t kind = 0; kind < KIND_COUNT; kind++) {
        for (size_t i = 0; i < std::size(GROUPS); i++) {
            for (const GuestEntry &entry : recorder->entries) {
                auto stats = metrics_series_stats(entry.groups[i][kind], MetricKind{kind});
                if (!stats)
                    continue;
                stats->user_id = entry.user_id;
                stats->channel = GROUPS[i].channel;
                stats->stream = GROUPS[i].stream;
                rows.push_back(*stats);
            }
        }
    }
    return rows;
}
