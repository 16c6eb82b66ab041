// The input is a run of plaintexts, each after its 16-bit length, from a peer that knows the key.
#include "fuzz.h"
#include "transport/qdp/receiver.h"
#include "transport/qdp/sender.h"

namespace {

void take_acknowledgement(QdpSender &sender, const QdpPacket &packet, QdpTime now)
{
    if (sender.was_sent_below(packet.expected[0]))
        sender.acknowledge_below(packet.expected[0]);
    sender.acknowledge(packet.header.sequence, now);
    if (packet.header.flags & QDP_FLAG_GAP)
        sender.note_gap(packet.header.sequence);

    QdpResends resends;
    sender.collect(now, QDP_MS, qdp_congestion_level(1), resends);
    for (Bytes plaintext : std::span{resends.plaintexts}.first(resends.count))
        require(qdp_parse(plaintext).has_value());
}

} // namespace

void fuzz(Bytes input)
{
    static uint8_t message[8 * QDP_SEGMENT_SIZE];
    QdpReceiver receiver;
    QdpSender sender;
    QdpTime now = 0;
    for (QdpOutgoing outgoing{.data = message}; !outgoing.done();)
        sender.push(0, outgoing, now, QDP_MS);

    for (ByteReader in{input}; in.ok(); now += 20 * QDP_MS) {
        std::optional<QdpPacket> packet = qdp_parse(in.bytes(in.u16be()));
        if (!packet)
            continue;
        if (packet->header.flags & QDP_FLAG_DATA)
            receiver.store(packet->header.sequence, packet->payload);
        else
            take_acknowledgement(sender, *packet, now);

        for (size_t length = 0; receiver.read(message, length) == 0;)
            require(length <= sizeof message);
    }
}
