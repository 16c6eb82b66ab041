#include "transport/qdp/wire.h"

namespace {

constexpr uint8_t VERSION = 1;

bool flags_valid(uint8_t flags)
{
    return (flags & ~QDP_FLAG_ACK_NOW) == QDP_FLAG_DATA || (flags & ~QDP_FLAG_GAP) == QDP_FLAG_ACK ||
           flags == QDP_FLAG_KEEPALIVE;
}

} // namespace

void qdp_write_header(ByteWriter &out, const QdpHeader &header)
{
    out.u8(VERSION);
    out.u8(header.flags);
    out.u8(header.channel);
    out.u32be(header.sequence);
}

std::array<uint8_t, QDP_ACK_SIZE> qdp_write_ack(const QdpHeader &header, const QdpPositions &expected)
{
    std::array<uint8_t, QDP_ACK_SIZE> plaintext;
    ByteWriter out{plaintext};
    qdp_write_header(out, header);
    for (uint32_t position : expected)
        out.u32be(position);
    return plaintext;
}

std::optional<QdpPacket> qdp_parse(Bytes plaintext)
{
    ByteReader in{plaintext};
    const uint8_t version = in.u8();
    QdpPacket packet;
    packet.header = {in.u8(), in.u8(), in.u32be()};
    if (packet.header.flags & QDP_FLAG_DATA) {
        packet.payload = in.rest();
    } else {
        for (uint32_t &position : packet.expected)
            position = in.u32be();
    }

    const QdpHeader &header = packet.header;
    const bool valid = in.ok() && version == VERSION && flags_valid(header.flags) &&
                       header.channel < PROTO_CHANNEL_COUNT && header.sequence != QDP_NO_SEQUENCE &&
                       packet.payload.size() <= QDP_SEGMENT_SIZE;
    return valid ? std::optional{packet} : std::nullopt;
}
