#include "transport/qdp/protocol.h"

#include "core/log.h"
#include "core/status.h"
#include "transport/silence.h"

namespace {

constexpr QdpTime ACK_INTERVAL = 10 * QDP_MS;
constexpr QdpTime KEEPALIVE_INTERVAL = 30 * QDP_MS;
constexpr QdpTime LOG_INTERVAL = 2000 * QDP_MS;

// A pass walks every window, so it does not follow every datagram: the cost of one would grow with the window.
constexpr QdpTime PASS_INTERVAL = 2 * QDP_MS;

} // namespace

void QdpFailureLog::report(const char *function, int32_t code, QdpTime now, int line)
{
    QdpTime quiet_until = quiet_until_;
    if (now >= quiet_until && quiet_until_.compare_exchange_strong(quiet_until, now + LOG_INTERVAL))
        log_failure(code, function, line);
}

int32_t QdpProtocol::init(const QdpLink &link, const char *key, PeerRole role, uint32_t congestion_level)
{
    link_ = link;
    congestion_level_ = congestion_level;
    last_received_ = last_ack_ = last_pass_ = now();
    return cipher_.init(key, role);
}

int32_t QdpProtocol::receive(Bytes record)
{
    QdpRecordBuffer buffer;
    Bytes plaintext;
    if (const int32_t code = cipher_.open(record, buffer, plaintext); code != MORVEK_OK)
        return code;
    const auto packet = qdp_parse(plaintext);
    if (!packet)
        return MORVEK_ERR_QDP_INVALID;

    if (packet->header.flags & QDP_FLAG_DATA)
        qdp_receive_data(*packet);
    else if (const int32_t code = receive_ack(*packet); code != MORVEK_OK)
        return code;

    last_received_ = now();
    return MORVEK_OK;
}

void QdpProtocol::qdp_receive_data(const QdpPacket &packet)
{
    const auto [flags, channel, sequence] = packet.header;
    Inbound &in = inbound_[channel];

    std::unique_lock lock{in.mutex};
    const QdpReceiver::Arrival arrival = in.receiver.store(sequence, packet.payload);
    if (arrival == QdpReceiver::Arrival::Duplicate || arrival == QdpReceiver::Arrival::NoRoom)
        return;
    expected_[channel] = in.receiver.expected();
    ack_owed_ = true;
    const bool readable = in.receiver.readable();
    lock.unlock();

    if (readable)
        in.arrived.signal();

    if (arrival == QdpReceiver::Arrival::StoredAfterGap)
        send_ack({QDP_FLAG_ACK | QDP_FLAG_GAP, channel, sequence});
    else if (flags & QDP_FLAG_ACK_NOW || now() - last_ack_ >= ACK_INTERVAL)
        send_ack({QDP_FLAG_ACK, channel, sequence});
}

int32_t QdpProtocol::receive_ack(const QdpPacket &packet)
{
    const auto [flags, named_channel, sequence] = packet.header;
    const auto names_segment_of = [&](size_t channel) { return flags & QDP_FLAG_ACK && channel == named_channel; };

    for (size_t channel = 0; channel < PROTO_CHANNEL_COUNT; channel++) {
        std::lock_guard lock{outbound_[channel].mutex};
        const uint32_t claimed = std::max(packet.expected[channel], names_segment_of(channel) ? sequence + 1 : 0);
        if (!outbound_[channel].sender.was_sent_below(claimed))
            return MORVEK_ERR_QDP_INVALID;
    }

    for (size_t channel = 0; channel < PROTO_CHANNEL_COUNT; channel++) {
        Outbound &out = outbound_[channel];
        std::lock_guard lock{out.mutex};
        if (names_segment_of(channel)) {
            if (const auto sample = out.sender.acknowledge(sequence, now()))
                rtt_ = (9 * rtt_ + *sample) / 10;
            if (flags & QDP_FLAG_GAP)
                gap_noted_ |= out.sender.note_gap(sequence);
        }
        if (out.sender.acknowledge_below(packet.expected[channel]))
            out.room.signal();
    }
    return MORVEK_OK;
}

QdpTime QdpProtocol::tick()
{
    const QdpTime time = now();
    if (const int32_t code = silence_status(static_cast<double>(time - last_received_) / QDP_MS); code != MORVEK_OK)
        end(code);

    if (time - last_ack_ >= KEEPALIVE_INTERVAL)
        send_ack({QDP_FLAG_KEEPALIVE, 0, 0});

    if (!gap_noted_ && !pass_unfinished_ && time - last_pass_ < PASS_INTERVAL)
        return last_pass_ + PASS_INTERVAL - time;

    last_pass_ = time;
    gap_noted_ = pass_unfinished_ = false;
    for (Outbound &channel : outbound_)
        pass_unfinished_ |= qdp_retransmit(channel);
    return pass_unfinished_ ? 0 : last_ack_ + KEEPALIVE_INTERVAL - time;
}

// The segments cannot be overwritten while they are sent, as only this thread takes acknowledgements.
bool QdpProtocol::qdp_retransmit(Outbound &channel)
{
    QdpResends resends;
    {
        std::lock_guard lock{channel.mutex};
        channel.sender.collect(now(), rtt_, qdp_congestion_level(congestion_level_), resends);
    }
    for (Bytes plaintext : std::span{resends.plaintexts}.first(resends.count))
        qdp_write_packet(QdpCipher::THREAD_LANE, plaintext);
    return resends.more;
}

void QdpProtocol::send_ack(const QdpHeader &header)
{
    last_ack_ = now();
    qdp_write_packet(QdpCipher::THREAD_LANE, qdp_write_ack(header, expected_));
    ack_owed_ = false;
}

// A record that could not be sent is like one that was lost.
void QdpProtocol::qdp_write_packet(size_t lane, Bytes plaintext)
{
    QdpRecordBuffer buffer;
    Bytes record;
    int32_t code = cipher_.seal(lane, plaintext, buffer, record);
    if (code == MORVEK_OK)
        code = link_.send(record, link_.opaque);
    if (code != MORVEK_OK)
        send_failures_.report(__func__, code, now());
}

bool QdpProtocol::wait(Cond &cond, Mutex &mutex, QdpTime deadline) const
{
    const QdpTime left = deadline - now();
    if (left <= 0)
        return false;
    cond.wait(mutex, static_cast<int32_t>(std::min<QdpTime>((left + QDP_MS - 1) / QDP_MS, INT32_MAX)));
    return true;
}

int32_t QdpProtocol::write(ProtoChannel channel, Bytes header, Bytes data, uint32_t timeout_ms)
{
    QdpOutgoing message{header, data};
    if (message.done())
        return status_;

    const uint64_t segments = qdp_segment_count(header.size() + data.size());
    const QdpTime deadline = now() + timeout_ms * QDP_MS;
    Outbound &out = outbound(channel);

    std::unique_lock lock{out.mutex};
    while (status_ == MORVEK_OK && !out.sender.has_room(segments)) {
        if (!wait(out.room, out.mutex, deadline))
            return MORVEK_WRN_TIMEOUT;
    }
    if (status_ != MORVEK_OK)
        return status_;
    if (!out.sender.has_sequences(segments))
        return MORVEK_ERR_QDP_EXHAUSTED;

    const auto index = static_cast<uint8_t>(channel);
    while (!message.done()) {
        const Bytes plaintext = out.sender.push(index, message, now(), rtt_);
        lock.unlock();
        if (!plaintext.empty())
            qdp_write_packet(QdpCipher::channel_lane(index), plaintext);
        lock.lock();
    }
    return MORVEK_OK;
}

int32_t QdpProtocol::read(ProtoChannel channel, MutableBytes buffer, size_t &length, uint32_t timeout_ms)
{
    const QdpTime deadline = now() + timeout_ms * QDP_MS;
    Inbound &in = inbound(channel);

    std::lock_guard lock{in.mutex};
    while (status_ == MORVEK_OK) {
        const int32_t code = in.receiver.read(buffer, length);
        if (code != MORVEK_WRN_TIMEOUT || !wait(in.arrived, in.mutex, deadline))
            return code;
    }
    return status_;
}

void QdpProtocol::end(int32_t code)
{
    int32_t running = MORVEK_OK;
    status_.compare_exchange_strong(running, code);

    for (Outbound &out : outbound_) {
        std::lock_guard lock{out.mutex};
        out.room.signal();
    }
    for (Inbound &in : inbound_) {
        std::lock_guard lock{in.mutex};
        in.arrived.signal();
    }
}

bool QdpProtocol::drained()
{
    return !ack_owed_ && std::ranges::all_of(outbound_, [](Outbound &out) {
        std::lock_guard lock{out.mutex};
        return out.sender.figures().window == 0;
    });
}

QdpChannelFigures QdpProtocol::figures(ProtoChannel channel)
{
    Outbound &out = outbound(channel);
    std::lock_guard lock{out.mutex};
    return {out.sender.figures(), out.bitrate.congestion_events(), out.bitrate.maximum()};
}

uint32_t QdpProtocol::pending_messages(ProtoChannel channel)
{
    Inbound &in = inbound(channel);
    std::lock_guard lock{in.mutex};
    return in.receiver.pending_messages();
}

float QdpProtocol::qdp_bitrate_estimate(ProtoChannel channel)
{
    Outbound &out = outbound(channel);
    std::lock_guard lock{out.mutex};
    return out.bitrate.estimate(out.sender.figures(), qdp_congestion_level(congestion_level_), rtt_, now());
}

void QdpProtocol::set_bitrate_bounds(ProtoChannel channel, float minimum, float maximum)
{
    Outbound &out = outbound(channel);
    std::lock_guard lock{out.mutex};
    out.bitrate.set_bounds(minimum, maximum);
}
