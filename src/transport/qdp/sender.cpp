#include "transport/qdp/sender.h"

#include <utility>

namespace {

constexpr QdpCongestionLevel CONGESTION_LEVELS[] = {
    {0.0, 0.0, 0.0},
    {1.1, 20.0, 0.15},
    {1.5, 50.0, 0.35},
};

constexpr QdpTime RTO_MIN = 50 * QDP_MS;
constexpr QdpTime RTO_MAX = 1000 * QDP_MS;
constexpr QdpTime ACK_DELAY_MAX = 30 * QDP_MS;

void move_bytes(ByteWriter &out, Bytes &source)
{
    const size_t count = std::min(source.size(), out.remaining());
    out.bytes(source.first(count));
    source = source.subspan(count);
}

} // namespace

const QdpCongestionLevel &qdp_congestion_level(uint32_t level)
{
    return CONGESTION_LEVELS[std::min<size_t>(level, std::size(CONGESTION_LEVELS) - 1)];
}

Bytes QdpSender::push(uint8_t channel, QdpOutgoing &message, QdpTime now, QdpTime rtt)
{
    const uint32_t sequence = next_++;
    ByteWriter out{plaintexts_[sequence % QDP_RING_SLOTS]};
    ByteWriter header{out.reserve(QDP_HEADER_SIZE)};
    if (!message.started)
        out.u32be(static_cast<uint32_t>(message.header.size() + message.data.size()));
    message.started = true;
    move_bytes(out, message.header);
    move_bytes(out, message.data);
    const uint8_t flags = message.done() ? QDP_FLAG_DATA | QDP_FLAG_ACK_NOW : QDP_FLAG_DATA;
    qdp_write_header(header, {flags, channel, sequence});

    slots_[sequence % QDP_RING_SLOTS] = {
        .last_sent = now,
        .queued_rtt = rtt,
        .size = static_cast<uint16_t>(out.size()),
        .filled = true,
        .waiting = true,
    };

    if (troubled_ >= QDP_RESEND_LIMIT)
        return {};
    note_first_send(sequence, now);
    return plaintext(sequence);
}

std::optional<QdpTime> QdpSender::acknowledge(uint32_t sequence, QdpTime now)
{
    Slot &slot = slots_[sequence % QDP_RING_SLOTS];
    if (sequence < acknowledged_ || sequence >= sent_end_ || !slot.filled || slot.waiting)
        return std::nullopt;
    slot.filled = false;
    return std::max<QdpTime>(now - slot.first_sent, 0);
}

bool QdpSender::acknowledge_below(uint32_t sequence)
{
    return std::exchange(acknowledged_, std::max(acknowledged_, sequence)) < sequence;
}

bool QdpSender::note_gap(uint32_t sequence)
{
    gap_ = std::max(gap_, sequence);
    for (uint32_t below = acknowledged_; below < sequence; below++) {
        const Slot &slot = slots_[below % QDP_RING_SLOTS];
        if (slot.filled && !slot.waiting && !slot.gap_resent)
            return true;
    }
    return false;
}

void QdpSender::collect(QdpTime now, QdpTime rtt, const QdpCongestionLevel &level, QdpResends &resends)
{
    const auto slack = [&](QdpTime base) { return level.multiplier * base + level.addend_ms * QDP_MS; };
    uint32_t resent = 0;
    uint32_t waiting = 0;
    uint32_t congested = 0;
    resends.count = 0;
    resends.more = false;

    for (uint32_t sequence = acknowledged_; sequence != next_; sequence++) {
        const Slot &slot = slots_[sequence % QDP_RING_SLOTS];
        if (!slot.filled)
            continue;

        if (resent < QDP_RESEND_LIMIT) {
            if (resends.count == resends.plaintexts.size())
                resends.more = true;
            else if (take_if_due(sequence, now, rtt))
                resends.plaintexts[resends.count++] = plaintext(sequence);
        }
        resent += slot.resent();
        waiting += slot.waiting;
        congested += slot.resent() || slot.waiting || now - slot.last_sent > slack(rtt) || rtt > slack(slot.queued_rtt);
    }

    troubled_ = resent + waiting;
    figures_.congested = congested;
    gap_ = 0;
}

QdpSendFigures QdpSender::figures() const
{
    QdpSendFigures figures = figures_;
    figures.window = next_ - acknowledged_;
    return figures;
}

Bytes QdpSender::plaintext(uint32_t sequence) const
{
    const uint32_t index = sequence % QDP_RING_SLOTS;
    return Bytes{plaintexts_[index]}.first(slots_[index].size);
}

void QdpSender::note_first_send(uint32_t sequence, QdpTime now)
{
    Slot &slot = slots_[sequence % QDP_RING_SLOTS];
    slot.waiting = false;
    slot.first_sent = slot.last_sent = now;
    sent_end_ = std::max(sent_end_, sequence + 1);
    figures_.bytes_sent += slot.size;
    figures_.packets_sent++;
}

bool QdpSender::take_if_due(uint32_t sequence, QdpTime now, QdpTime rtt)
{
    Slot &slot = slots_[sequence % QDP_RING_SLOTS];
    const QdpTime rto = std::clamp(2 * (slot.retries + QdpTime{1}) * rtt, RTO_MIN, RTO_MAX);

    if (slot.waiting) {
        note_first_send(sequence, now);
    } else if (sequence < gap_ && !slot.gap_resent) {
        slot.gap_resent = true;
        figures_.fast_retransmits++;
    } else if (now - slot.last_sent > rto + ACK_DELAY_MAX) {
        slot.retries++;
        figures_.slow_retransmits++;
    } else {
        return false;
    }
    slot.last_sent = now;
    return true;
}
