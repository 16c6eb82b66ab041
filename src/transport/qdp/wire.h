// QDP's plaintext: what is inside every encrypted record.
#pragma once

#include "tesqua/bytes.h"
#include "transport/records.h"

#include <array>
#include <optional>

constexpr size_t QDP_HEADER_SIZE = 7;
constexpr size_t QDP_SEGMENT_SIZE = 1193; // payload bytes
constexpr size_t QDP_PLAINTEXT_SIZE = QDP_HEADER_SIZE + QDP_SEGMENT_SIZE;
constexpr size_t QDP_ACK_SIZE = QDP_HEADER_SIZE + PROTO_CHANNEL_COUNT * sizeof(uint32_t);
constexpr size_t QDP_LENGTH_SIZE = 4; // a message starts with its length
constexpr uint32_t QDP_RING_SLOTS = 4000;
constexpr uint32_t QDP_NO_SEQUENCE = 0xFFFFFFFF;

enum QdpFlag : uint8_t {
    QDP_FLAG_DATA = 0x01,
    QDP_FLAG_ACK = 0x02,
    QDP_FLAG_KEEPALIVE = 0x08,
    QDP_FLAG_GAP = 0x10,     // with ACK: segments below the named one are missing
    QDP_FLAG_ACK_NOW = 0x20, // with DATA: the last segment of a message
};

// Microseconds on a clock that never goes back.
using QdpTime = int64_t;
constexpr QdpTime QDP_MS = 1000;

// For every channel, the sequence number that its receiver expects next.
using QdpPositions = std::array<uint32_t, PROTO_CHANNEL_COUNT>;

struct QdpHeader {
    uint8_t flags = 0;
    uint8_t channel = 0;
    uint32_t sequence = 0;
};

struct QdpPacket {
    QdpHeader header;
    Bytes payload;           // of data
    QdpPositions expected{}; // of an acknowledgement or keepalive
};

constexpr uint64_t qdp_segment_count(uint64_t message_size)
{
    return (QDP_LENGTH_SIZE + message_size + QDP_SEGMENT_SIZE - 1) / QDP_SEGMENT_SIZE;
}

void qdp_write_header(ByteWriter &out, const QdpHeader &header);
std::array<uint8_t, QDP_ACK_SIZE> qdp_write_ack(const QdpHeader &header, const QdpPositions &expected);

// Nothing for an invalid plaintext. The payload points into it.
std::optional<QdpPacket> qdp_parse(Bytes plaintext);
