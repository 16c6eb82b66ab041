#include "transport/stun.h"

#include "tesqua/crypto.h"

#include <cstring>

namespace {

constexpr uint32_t MAGIC_COOKIE = 0x2112A442;
constexpr uint32_t FINGERPRINT_MASK = 0x5354554E;
constexpr size_t ATTRIBUTE_HEADER_SIZE = 4;
constexpr uint32_t NETWORK_COST = 50;
constexpr uint32_t PRIORITY = 0x6E001EFF;
constexpr uint8_t FAMILY_V4 = 1;
constexpr uint8_t FAMILY_V6 = 2;

enum class Attribute : uint16_t {
    Username = 0x0006,
    MessageIntegrity = 0x0008,
    XorMappedAddress = 0x0020,
    Priority = 0x0024,
    Fingerprint = 0x8028,
    IceControlled = 0x8029,
    NetworkCost = 0xC057,
};

constexpr size_t padded(size_t size)
{
    return (size + 3) & ~size_t{3};
}

constexpr size_t attribute_size(size_t value_size)
{
    return ATTRIBUTE_HEADER_SIZE + padded(value_size);
}

// A check between the longest user fragments is the longest message this side builds, and so the longest it signs.
constexpr size_t USERNAME_MAX = 2 * (sizeof MorvekCreds::ice_ufrag - 1) + 1;
constexpr size_t SIGNED_MAX = STUN_HEADER_SIZE + attribute_size(USERNAME_MAX) + attribute_size(sizeof NETWORK_COST) +
                              attribute_size(sizeof(uint64_t)) + attribute_size(sizeof PRIORITY) + STUN_INTEGRITY_SIZE;
static_assert(SIGNED_MAX <= std::tuple_size_v<StunBuffer>);

ByteWriter begin_message(StunBuffer &buffer, StunType type, const StunTransaction &transaction)
{
    ByteWriter out{buffer};
    out.u16be(static_cast<uint16_t>(type));
    out.u16be(0);
    out.u32be(MAGIC_COOKIE);
    out.bytes(transaction);
    return out;
}

// Appends an attribute of zeros, counts it in the message's length and returns a writer for its value.
ByteWriter add_attribute(ByteWriter &out, Attribute type, size_t size)
{
    out.u16be(static_cast<uint16_t>(type));
    out.u16be(static_cast<uint16_t>(size));
    const MutableBytes value = out.reserve(padded(size));
    std::ranges::fill(value, uint8_t{0});

    ByteWriter header{out.written()};
    header.reserve(sizeof(StunType));
    header.u16be(static_cast<uint16_t>(out.size() - STUN_HEADER_SIZE));
    return ByteWriter{value};
}

// Each of the two attributes covers all that is before it, with a length in the header that already includes it.
Bytes stun_add_integrity(ByteWriter &out, std::string_view password)
{
    Bytes covered = out.written();
    const MutableBytes mac = add_attribute(out, Attribute::MessageIntegrity, TSQ_SHA1_SIZE).reserve(TSQ_SHA1_SIZE);
    if (!out.ok() || !TSQ_CryptoHash(TSQ_Algorithm::Sha1, covered.data(), covered.size(), password.data(),
                                     password.size(), mac.data(), mac.size()))
        return {};

    covered = out.written();
    ByteWriter fingerprint = add_attribute(out, Attribute::Fingerprint, sizeof FINGERPRINT_MASK);
    fingerprint.u32be(TSQ_CRC32(0, covered.data(), covered.size()) ^ FINGERPRINT_MASK);
    return out.ok() ? out.written() : Bytes{};
}

// Its own inverse.
void stun_xor_address(MutableBytes address, const StunTransaction &transaction)
{
    std::array<uint8_t, sizeof MAGIC_COOKIE + sizeof transaction> mask;
    ByteWriter out{mask};
    out.u32be(MAGIC_COOKIE);
    out.bytes(transaction);
    for (size_t i = 0; i < address.size(); i++)
        address[i] ^= mask[i];
}

uint16_t xor_port(uint16_t port)
{
    return port ^ MAGIC_COOKIE >> 16;
}

// The bytes of an address that go on the wire.
MutableBytes wire_bytes(IpAddress &ip, uint8_t family)
{
    return family == FAMILY_V4 ? std::span{ip.bytes}.last(4) : MutableBytes{ip.bytes};
}

// Walks the attributes within the frame that RFC 5389 asks for: the magic cookie, a length field that counts the
// bytes after the header, attributes that fill those bytes, and after a FINGERPRINT, whose value must be right,
// nothing. Calls visit(type, value, offset) for each attribute before the FINGERPRINT; false when the frame is not
// right.
template <typename Visit>
bool walk_attributes(Bytes message, Visit &&visit)
{
    ByteReader in{message};
    in.skip(sizeof(StunType));
    const size_t length = in.u16be();
    const uint32_t cookie = in.u32be();
    in.skip(sizeof(StunTransaction));
    if (!in.ok() || cookie != MAGIC_COOKIE || length != in.remaining())
        return false;

    while (in.ok() && in.remaining() > 0) {
        const size_t offset = in.position();
        const Attribute type{in.u16be()};
        const Bytes value = in.bytes(in.u16be());
        in.skip(padded(value.size()) - value.size());
        if (type == Attribute::Fingerprint) {
            ByteReader fingerprint{value};
            return in.ok() && in.remaining() == 0 && value.size() == sizeof FINGERPRINT_MASK &&
                   fingerprint.u32be() == (TSQ_CRC32(0, message.data(), offset) ^ FINGERPRINT_MASK);
        }
        if (in.ok())
            visit(type, value, offset);
    }
    return in.ok();
}

// The value of an XOR-MAPPED-ADDRESS, undone.
std::optional<Endpoint> read_xor_address(Bytes value, const StunTransaction &transaction)
{
    ByteReader in{value};
    in.skip(1);
    const uint8_t family = in.u8();
    Endpoint endpoint{IpAddress::from_v4(std::array<uint8_t, 4>{}), xor_port(in.u16be())};
    const MutableBytes address = wire_bytes(endpoint.ip, family);
    in.copy_to(address);
    if ((family != FAMILY_V4 && family != FAMILY_V6) || !in.ok() || in.remaining() != 0)
        return std::nullopt;

    stun_xor_address(address, transaction);
    return endpoint;
}

// The operator's servers answer with 32 bytes that hold an IPv4 XOR-MAPPED-ADDRESS alone, or 44 with an IPv6 one, and
// what they write in the length field is not known: these are taken by their size and their first attribute.
std::optional<Bytes> short_answer_address(Bytes message)
{
    constexpr size_t V4_ANSWER_SIZE = STUN_HEADER_SIZE + 4 + 8;
    constexpr size_t V6_ANSWER_SIZE = STUN_HEADER_SIZE + 4 + 20;
    ByteReader in{message};
    in.skip(STUN_HEADER_SIZE);
    const Attribute type{in.u16be()};
    const Bytes value = in.bytes(in.u16be());
    ByteReader address{value};
    address.skip(1);
    const uint8_t family = address.u8();
    const bool v4 = message.size() == V4_ANSWER_SIZE && value.size() == 8 && family == FAMILY_V4;
    const bool v6 = message.size() == V6_ANSWER_SIZE && value.size() == 20 && family == FAMILY_V6;
    return in.ok() && type == Attribute::XorMappedAddress && (v4 || v6) ? std::optional{value} : std::nullopt;
}

// Takes as long wherever the first difference is.
bool equal_secrets(Bytes first, Bytes second)
{
    uint8_t difference = first.size() != second.size();
    for (size_t i = 0; i < first.size() && i < second.size(); i++)
        difference |= first[i] ^ second[i];
    return difference == 0;
}

} // namespace

std::optional<StunType> stun_type(Bytes datagram)
{
    ByteReader in{datagram};
    const StunType type{in.u16be()};
    const bool known = type == StunType::Request || type == StunType::Success;
    return known && in.remaining() > 0 ? std::optional{type} : std::nullopt;
}

std::optional<StunHeader> stun_parse_header(Bytes message)
{
    const auto type = stun_type(message);
    StunTransaction transaction;
    ByteReader in{message};
    in.skip(sizeof(StunType) + sizeof(uint16_t));
    const uint32_t cookie = in.u32be();
    in.copy_to(transaction);
    return type && in.ok() && cookie == MAGIC_COOKIE ? std::optional{StunHeader{*type, transaction}} : std::nullopt;
}

std::optional<Endpoint> stun_parse_server_answer(Bytes message)
{
    const auto header = stun_parse_header(message);
    if (!header || header->type != StunType::Success)
        return std::nullopt;
    if (const std::optional<Bytes> mapped = short_answer_address(message))
        return read_xor_address(*mapped, header->transaction);

    // As RFC 5389 has it, the first of an attribute counts, and none after MESSAGE-INTEGRITY, which we cannot check.
    std::optional<Bytes> mapped;
    bool past_integrity = false;
    const bool framed = walk_attributes(message, [&](Attribute type, Bytes value, size_t) {
        if (type == Attribute::XorMappedAddress && !mapped && !past_integrity)
            mapped = value;
        past_integrity |= type == Attribute::MessageIntegrity;
    });
    if (!framed || !mapped)
        return std::nullopt;
    return read_xor_address(*mapped, header->transaction);
}

bool stun_check_integrity(Bytes message, std::string_view password)
{
    if (message.size() < STUN_SIGNED_MIN || message.size() > SIGNED_MAX)
        return false;

    size_t signed_at = 0;
    const bool framed = walk_attributes(message, [&](Attribute type, Bytes, size_t offset) {
        if (type == Attribute::MessageIntegrity)
            signed_at = offset;
    });
    if (!framed || signed_at != message.size() - STUN_INTEGRITY_SIZE)
        return false;

    StunBuffer buffer;
    ByteWriter out{buffer};
    out.bytes(message.first(signed_at));
    const Bytes expected = stun_add_integrity(out, password);
    return !expected.empty() && equal_secrets(expected.last(STUN_INTEGRITY_SIZE), message.last(STUN_INTEGRITY_SIZE));
}

StunTransaction stun_random_transaction()
{
    StunTransaction transaction;
    TSQ_GetRandomBytes(transaction.data(), transaction.size());
    return transaction;
}

StunTransaction stun_server_transaction(const MorvekCreds &own, const MorvekCreds &peer)
{
    StunTransaction transaction;
    constexpr size_t HALF = sizeof transaction / 2;
    if (strlen(own.ice_ufrag) < HALF || strlen(peer.ice_ufrag) < HALF)
        return stun_random_transaction();

    ByteWriter out{transaction};
    out.text({own.ice_ufrag, HALF});
    out.text({peer.ice_ufrag, HALF});
    return transaction;
}

Bytes stun_write_server_request(StunBuffer &buffer, const StunTransaction &transaction)
{
    return begin_message(buffer, StunType::Request, transaction).written();
}

Bytes stun_write_check(StunBuffer &buffer, const StunTransaction &transaction, const MorvekCreds &own,
                       const MorvekCreds &peer)
{
    const std::string username = std::string{peer.ice_ufrag} + ':' + own.ice_ufrag;
    uint64_t tie_breaker;
    TSQ_GetRandomBytes(&tie_breaker, sizeof tie_breaker);

    ByteWriter out = begin_message(buffer, StunType::Request, transaction);
    add_attribute(out, Attribute::Username, username.size()).text(username);
    add_attribute(out, Attribute::NetworkCost, sizeof NETWORK_COST).u32be(NETWORK_COST);
    add_attribute(out, Attribute::IceControlled, sizeof tie_breaker).u64be(tie_breaker);
    add_attribute(out, Attribute::Priority, sizeof PRIORITY).u32be(PRIORITY);
    return stun_add_integrity(out, peer.ice_pwd);
}

Bytes stun_write_answer(StunBuffer &buffer, const StunTransaction &transaction, const Endpoint &requester,
                        std::string_view password)
{
    IpAddress ip = requester.ip;
    const uint8_t family = ip.is_v4() ? FAMILY_V4 : FAMILY_V6;
    const MutableBytes address = wire_bytes(ip, family);
    stun_xor_address(address, transaction);

    ByteWriter out = begin_message(buffer, StunType::Success, transaction);
    ByteWriter value = add_attribute(out, Attribute::XorMappedAddress, 2 * sizeof(uint16_t) + address.size());
    value.u16be(family);
    value.u16be(xor_port(requester.port));
    value.bytes(address);
    return stun_add_integrity(out, password);
}
