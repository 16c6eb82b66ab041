// Records a session's transport metrics, per guest, channel and metric, as one statistics record a minute.
//
// Every function may be called from any thread.
#pragma once

#include "session/sdk.h"

#include <cstdint>
#include <vector>

struct MetricsRecorder;

enum class MetricKind : uint32_t {
    EncodeLatency,
    DecodeLatency,
    NetworkLatency,
    Bitrate,
    QueuedMessages,
    CongestionEvents,
};

enum class MetricChannel : uint32_t {
    Video,
    Audio,
    Control,
};

// One series over all of its finished periods.
struct MetricsStats {
    uint32_t user_id;
    MetricChannel channel;
    uint8_t stream; // 0 for audio and control
    MetricKind kind;
    bool has_threshold;
    uint32_t periods;
    uint32_t samples;
    uint32_t warnings; // samples at or above the threshold
    float minimum;
    float maximum;
    float mean; // this and the next two are the means of the periods' values
    float variance;
    float deviation;
};

// The instance must outlive the recorder.
MetricsRecorder *metrics_create(MorvekInstance *instance, bool host);
void metrics_destroy(MetricsRecorder **recorder);

using UniqueMetricsRecorder = Unique<MetricsRecorder *, metrics_destroy>;

// Empties every series and starts a new period.
void metrics_reset(MetricsRecorder *recorder);

// Takes one sample of every connected guest, or of the client's connection.
void metrics_tick(MetricsRecorder *recorder);

// Every series with a finished period, in the order of the session report: by kind; within a kind audio, control and
// the video streams; within those by guest.
std::vector<MetricsStats> metrics_rows(MetricsRecorder *recorder);
