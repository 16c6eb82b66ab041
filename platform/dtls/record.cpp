#include "record.h"

#include "tesqua/dtls.h"

namespace {

enum class ContentType : uint8_t {
    ChangeCipherSpec = 20,
    Handshake = 22,
    ApplicationData = 23,
};

constexpr uint16_t DTLS_1_0 = 0xFEFF;
constexpr uint16_t DTLS_1_2 = 0xFEFD;
constexpr size_t SEQUENCE_NUMBER_SIZE = 6;

bool begins_with(const void *buf, size_t size, ContentType type, uint16_t version)
{
    ByteReader in{{static_cast<const uint8_t *>(buf), size}};
    return ContentType{in.u8()} == type && in.u16be() == version;
}

} // namespace

bool TSQ_DTLSIsHandshake(const void *buf, size_t size)
{
    // The hellos go out before a version is agreed, and most implementations mark them as 1.0 (RFC 6347, 4.2.1).
    return begins_with(buf, size, ContentType::Handshake, DTLS_1_2) ||
           begins_with(buf, size, ContentType::Handshake, DTLS_1_0) ||
           begins_with(buf, size, ContentType::ChangeCipherSpec, DTLS_1_2);
}

bool TSQ_DTLSIsApplicationData(const void *buf, size_t size)
{
    return begins_with(buf, size, ContentType::ApplicationData, DTLS_1_2);
}

bool dtls_has_finished_message(Bytes datagram)
{
    for (ByteReader in{datagram}; in.remaining() > 0;) {
        ContentType type{in.u8()};
        in.skip(sizeof DTLS_1_2);
        uint16_t epoch = in.u16be();
        in.skip(SEQUENCE_NUMBER_SIZE);
        in.skip(in.u16be());
        if (in.ok() && type == ContentType::Handshake && epoch > 0)
            return true;
    }
    return false;
}
