// The few STUN messages (RFC 5389) that finding a path takes: a bare request to a server, and a signed check and its
// answer between the peers.
#pragma once

#include "tesqua/bytes.h"
#include "transport/address.h"
#include "transport/records.h"

#include <array>
#include <optional>
#include <string_view>

constexpr size_t STUN_HEADER_SIZE = 20;
constexpr size_t STUN_INTEGRITY_SIZE = 32; // MESSAGE-INTEGRITY and FINGERPRINT
constexpr size_t STUN_SIGNED_MIN = STUN_HEADER_SIZE + STUN_INTEGRITY_SIZE;

enum class StunType : uint16_t {
    Request = 0x0001,
    Success = 0x0101,
};

using StunTransaction = std::array<uint8_t, 12>;

struct StunHeader {
    StunType type;
    StunTransaction transaction;
};

// Holds a check between peers with the longest user fragments.
using StunBuffer = std::array<uint8_t, 640>;

// Judges by the first bytes only, which sets STUN apart from the transports' records.
std::optional<StunType> stun_type(Bytes datagram);

// A known type and the magic cookie.
std::optional<StunHeader> stun_parse_header(Bytes message);

// The address in a server's success response: its XOR-MAPPED-ADDRESS, among any other attributes, in a frame that is
// right, and with a right FINGERPRINT when it has one. The two short answers of the operator's servers (32 bytes with
// an IPv4 XOR-MAPPED-ADDRESS first, 44 with an IPv6 one) are taken whatever their length field holds.
std::optional<Endpoint> stun_parse_server_answer(Bytes message);

// True for a message in a right frame that ends in MESSAGE-INTEGRITY and FINGERPRINT, both right for the password.
bool stun_check_integrity(Bytes message, std::string_view password);

StunTransaction stun_random_transaction();

// Names both peers, which lets a relay pair their requests.
StunTransaction stun_server_transaction(const MorvekCreds &own, const MorvekCreds &peer);

// Each returns the message, within the buffer; an empty one when it could not be signed.
Bytes stun_write_server_request(StunBuffer &buffer, const StunTransaction &transaction);
Bytes stun_write_check(StunBuffer &buffer, const StunTransaction &transaction, const MorvekCreds &own,
                       const MorvekCreds &peer);
Bytes stun_write_answer(StunBuffer &buffer, const StunTransaction &transaction, const Endpoint &requester,
                        std::string_view password);
