#include "client/streams.h"

#include "client/send.h"
#include "client/threads.h"
#include "core/status.h"

#include <cmath>

namespace {

constexpr int32_t ANNOUNCE_TIMEOUT_MS = 7500;
constexpr uint32_t DISCARD_TIMEOUT_MS = 100;
constexpr double LATENCY_SMOOTHING = 0.1;

} // namespace

UniqueClientStreams client_streams_start(Connection connection, const MorvekClientConfig &config, bool raw_audio,
                                         const ClientCallbacks &callbacks, void *opaque)
{
    auto *streams = new ClientStreams{std::move(connection), config, raw_audio, callbacks, opaque};
    streams->audio_thread = Thread{[streams] { client_audio_recv_thread(*streams); }};
    streams->control_thread = Thread{[streams] { client_ctrl_thread(*streams); }};
    streams->microphone_thread = Thread{[streams] { client_mic_thread(*streams); }};
    for (uint8_t index = 0; index < VIDEO_STREAM_COUNT; index++) {
        streams->video[index].thread = Thread{[streams, index] { client_video_thread(*streams, index); }};
        if (index == 0)
            streams->announced.wait(ANNOUNCE_TIMEOUT_MS);
    }
    return UniqueClientStreams{streams};
}

void client_streams_destroy(ClientStreams *streams)
{
    streams->running = false;
    if (!streams->host_ended)
        client_send(*streams, DisconnectMessage{MORVEK_OK});

    for (ClientVideoStream &video : streams->video)
        video.thread.join();
    streams->microphone_thread.join();
    streams->control_thread.join();
    streams->audio_thread.join();
    delete streams;
}

int32_t client_streams_stop_code(const ClientStreams &streams)
{
    const int32_t video = streams.video[0].stop_code;
    return video != MORVEK_OK ? video : streams.control_status.load();
}

StreamView client_view(ClientStreams &streams, uint8_t index)
{
    std::lock_guard guard{streams.status_lock};
    return streams.video[index].view;
}

ChannelReader::ChannelReader(ClientStreams &streams, ProtoChannel channel, MorvekMetrics &metrics, size_t capacity)
    : streams_{streams}, channel_{channel}, metrics_{metrics}, capacity_{capacity},
      buffer_{std::make_unique_for_overwrite<uint8_t[]>(capacity)}
{
}

int32_t ChannelReader::read(uint32_t timeout_ms, Bytes &message)
{
    size_t length = 0;
    const int32_t result = proto_read(*streams_.connection, channel_, {buffer_.get(), capacity_}, length, timeout_ms);
    message = {buffer_.get(), result == MORVEK_OK ? length : 0};

    // On the control channel it is the client that does most of the talking.
    const ProtoSide side = channel_ == ProtoChannel::Control ? ProtoSide::Sending : ProtoSide::Receiving;
    std::lock_guard guard{streams_.status_lock};
    proto_metrics(*streams_.connection, channel_, side, metrics_);
    return result;
}

void client_discard_channel(ClientStreams &streams, ProtoChannel channel)
{
    const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(PROTO_MESSAGE_MAX);
    size_t length = 0;
    int32_t result = MORVEK_OK;
    while (streams.running && (result == MORVEK_OK || result == MORVEK_WRN_TIMEOUT))
        result =
            proto_read(*streams.connection, channel, {buffer.get(), PROTO_MESSAGE_MAX}, length, DISCARD_TIMEOUT_MS);
}

void client_note_latency(ClientStreams &streams, DecodeLatency &latency, TSQ_Time decode_start)
{
    latency.average_ms = std::lerp(latency.average_ms, ms_since(decode_start), LATENCY_SMOOTHING);
    {
        std::lock_guard guard{streams.status_lock};
        latency.metrics.decode_latency = static_cast<float>(latency.average_ms);
    }
    if (latency.count++ % latency.report_interval == 0) {
        const auto microseconds = static_cast<uint32_t>(std::lround(latency.average_ms * 1000));
        client_send(streams, LatencyMessage{latency.kind, microseconds, latency.stream});
    }
}
