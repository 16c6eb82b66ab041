#include "transport/qdp/receiver.h"

#include "core/status.h"

namespace {

constexpr uint32_t REORDER_TOLERANCE = 2;

} // namespace

QdpReceiver::Arrival QdpReceiver::store(uint32_t sequence, Bytes payload)
{
    if (sequence >= contiguous_ && sequence - read_ >= QDP_RING_SLOTS)
        return Arrival::NoRoom;

    Slot &slot = slots_[sequence % QDP_RING_SLOTS];
    if (sequence < contiguous_ || slot.filled) {
        duplicates_++;
        return Arrival::Duplicate;
    }

    ByteWriter out{payloads_[sequence % QDP_RING_SLOTS]};
    out.bytes(payload);
    slot = {static_cast<uint16_t>(out.size()), true};

    while (contiguous_ - read_ < QDP_RING_SLOTS && slots_[contiguous_ % QDP_RING_SLOTS].filled)
        contiguous_++;

    while (complete_ != contiguous_) {
        const Extent message = extent(complete_);
        if (message.segments > contiguous_ - complete_)
            break;
        pending_ += adds_up(complete_, message);
        complete_ += message.segments;
    }

    return sequence > contiguous_ && sequence - contiguous_ > REORDER_TOLERANCE ? Arrival::StoredAfterGap
                                                                                : Arrival::Stored;
}

int32_t QdpReceiver::read(MutableBytes buffer, size_t &length)
{
    while (readable() && !adds_up(read_, extent(read_)))
        release(extent(read_).segments);

    if (read_ == contiguous_)
        return MORVEK_WRN_TIMEOUT;
    const Extent message = extent(read_);
    if (message.size > buffer.size())
        return MORVEK_ERR_BUFFER_TOO_SMALL;
    if (!readable())
        return MORVEK_WRN_TIMEOUT;

    ByteWriter out{buffer};
    out.bytes(payload(read_).subspan(QDP_LENGTH_SIZE));
    for (uint32_t i = 1; i < message.segments; i++)
        out.bytes(payload(read_ + i));
    length = out.size();

    release(message.segments);
    pending_--;
    return MORVEK_OK;
}

Bytes QdpReceiver::payload(uint32_t sequence) const
{
    const uint32_t index = sequence % QDP_RING_SLOTS;
    return Bytes{payloads_[index]}.first(slots_[index].size);
}

QdpReceiver::Extent QdpReceiver::extent(uint32_t first) const
{
    const Bytes head = payload(first);
    const uint32_t size = ByteReader{head}.u32be();
    const uint64_t segments = qdp_segment_count(size);
    if (segments > QDP_RING_SLOTS || head.size() != std::min(QDP_LENGTH_SIZE + size, QDP_SEGMENT_SIZE))
        return {};
    return {size, static_cast<uint32_t>(segments)};
}

bool QdpReceiver::adds_up(uint32_t first, const Extent &message) const
{
    size_t total = 0;
    for (uint32_t i = 0; i < message.segments; i++)
        total += payload(first + i).size();
    return message.size != 0 && total == QDP_LENGTH_SIZE + message.size;
}

void QdpReceiver::release(uint32_t segments)
{
    for (; segments > 0; segments--)
        slots_[read_++ % QDP_RING_SLOTS] = {};
}
