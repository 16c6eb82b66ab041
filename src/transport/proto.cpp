#include "transport/proto.h"

#include "core/status.h"
#include "tesqua/thread.h"
#include "tesqua/time.h"
#include "transport/qdp/qdp.h"

namespace {

constexpr uint32_t MESSAGES_PER_RATE = 61;
constexpr uint32_t DRAIN_STEP_MS = 50;
constexpr double DRAIN_LIMIT_MS = 5000;

// The traffic of one channel in one direction.
class RateMeter {
public:
    void count(size_t bytes)
    {
        std::lock_guard lock{mutex_};
        bits_ += 8 * bytes;
        messages_++;
    }

    float mbps()
    {
        std::lock_guard lock{mutex_};
        const TSQ_Time now = TSQ_GetTime();
        if (messages_ >= MESSAGES_PER_RATE && now != since_) {
            mbps_ = static_cast<float>(bits_ / 1000.0 / TSQ_TimeDiff(since_, now));
            bits_ = messages_ = 0;
            since_ = now;
        }
        return mbps_;
    }

private:
    Mutex mutex_;
    uint64_t bits_ = 0;
    uint64_t messages_ = 0;
    TSQ_Time since_ = TSQ_GetTime();
    float mbps_ = 0;
};

} // namespace

struct ProtoConnection {
    const TransportOps *ops = nullptr;
    void *context = nullptr;
    QdpProtocol *qdp = nullptr; // within the context; null over SCTP
    Mutex send_mutex;
    std::array<RateMeter, PROTO_CHANNEL_COUNT> sent;
    std::array<RateMeter, PROTO_CHANNEL_COUNT> received;
};

namespace {

RateMeter &meter(ProtoConnection &connection, ProtoChannel channel, ProtoSide side)
{
    return (side == ProtoSide::Sending ? connection.sent : connection.received)[static_cast<size_t>(channel)];
}

int32_t send_frame(ProtoConnection &connection, const ControlFrame &frame)
{
    if (frame.payload().size() > CONTROL_PAYLOAD_MAX)
        return MORVEK_ERR_BUFFER_TOO_SMALL;
    return proto_write(connection, ProtoChannel::Control, frame.head(), frame.payload());
}

uint32_t window_limit(float maximum_mbps)
{
    if (maximum_mbps < 20)
        return 1500;
    return maximum_mbps < 30 ? 2500 : QDP_RING_SLOTS;
}

void drain(QdpProtocol &qdp)
{
    const TSQ_Time start = TSQ_GetTime();
    while (!qdp.drained() && qdp.status() == MORVEK_OK && ms_since(start) < DRAIN_LIMIT_MS &&
           qdp.silence() < DRAIN_LIMIT_MS * QDP_MS)
        TSQ_Sleep(DRAIN_STEP_MS);
}

} // namespace

Connection proto_create(const TransportOps &ops, void *context)
{
    Connection connection{new ProtoConnection};
    connection->ops = &ops;
    connection->context = context;
    if (ops.kind == TransportKind::Qdp)
        connection->qdp = &qdp_protocol(*static_cast<QdpContext *>(context));
    return connection;
}

void proto_destroy(ProtoConnection *connection)
{
    if (!connection)
        return;
    if (connection->qdp)
        drain(*connection->qdp);
    connection->ops->destroy(connection->context);
    delete connection;
}

TransportKind proto_kind(const ProtoConnection &connection)
{
    return connection.ops->kind;
}

int32_t proto_read(ProtoConnection &connection, ProtoChannel channel, MutableBytes buffer, size_t &length,
                   uint32_t timeout_ms)
{
    const int32_t code = connection.ops->read(connection.context, channel, buffer, length, timeout_ms);
    if (code == MORVEK_OK)
        meter(connection, channel, ProtoSide::Receiving).count(length);
    return code;
}

int32_t proto_write(ProtoConnection &connection, ProtoChannel channel, Bytes header, Bytes data)
{
    std::lock_guard lock{connection.send_mutex};
    meter(connection, channel, ProtoSide::Sending).count(data.empty() ? header.size() : data.size());
    return connection.ops->write(connection.context, channel, header, data, 0);
}

int32_t proto_send_to_host(ProtoConnection &connection, const GuestMessage &message)
{
    return send_frame(connection, guest_message_write(message));
}

int32_t proto_send_to_guest(ProtoConnection &connection, const HostMessage &message)
{
    return send_frame(connection, host_message_write(message));
}

int32_t proto_send_disconnect(ProtoConnection &connection, int32_t reason)
{
    return proto_send_to_guest(connection, DisconnectMessage{reason});
}

int32_t proto_audio_write(ProtoConnection &connection, Bytes data, AudioCodec codec, uint32_t frames)
{
    return proto_write(connection, ProtoChannel::Audio, audio_header_write({frames, codec}), data);
}

float proto_channel_bitrate(ProtoConnection &connection, ProtoChannel channel, ProtoSide side)
{
    return meter(connection, channel, side).mbps();
}

void proto_metrics(ProtoConnection &connection, ProtoChannel channel, ProtoSide side, MorvekMetrics &metrics)
{
    QdpProtocol *qdp = connection.qdp;
    const QdpChannelFigures figures = qdp ? qdp->figures(channel) : QdpChannelFigures{};
    metrics.network_latency = qdp ? static_cast<float>(qdp->rtt()) / QDP_MS : 0;
    metrics.packets_sent = figures.packets_sent;
    metrics.fast_retransmits = figures.fast_retransmits;
    metrics.slow_retransmits = figures.slow_retransmits;
    metrics.bitrate = proto_channel_bitrate(connection, channel, side);
    if (side == ProtoSide::Sending)
        metrics.congestion_events = figures.congestion_events;
    else
        metrics.queued_messages = proto_pending_messages(connection, channel);
}

uint32_t proto_pending_messages(const ProtoConnection &connection, ProtoChannel channel)
{
    return connection.qdp ? connection.qdp->pending_messages(channel) : 0;
}

bool proto_send_congested(const ProtoConnection &connection, ProtoChannel channel, size_t size)
{
    if (!connection.qdp)
        return false;
    const QdpChannelFigures figures = connection.qdp->figures(channel);
    return size / QDP_SEGMENT_SIZE + figures.window > window_limit(figures.maximum_bitrate);
}

float proto_bitrate_estimate(ProtoConnection &connection, ProtoChannel channel)
{
    return connection.qdp ? connection.qdp->qdp_bitrate_estimate(channel) : -1;
}

void proto_set_bitrate_bounds(ProtoConnection &connection, ProtoChannel channel, float minimum, float maximum)
{
    if (connection.qdp)
        connection.qdp->set_bitrate_bounds(channel, minimum, maximum);
}

void proto_set_congestion_level(ProtoConnection &connection, uint32_t level)
{
    if (connection.qdp)
        connection.qdp->set_congestion_level(level);
}

double proto_silence_ms(const ProtoConnection &connection)
{
    return connection.qdp ? static_cast<double>(connection.qdp->silence()) / QDP_MS : 0;
}
