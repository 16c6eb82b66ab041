// Sending STUN messages. Failures are logged, except those that only say that an address cannot be reached; callers
// repeat on their own schedules.
#pragma once

#include "transport/stun.h"
#include "transport/udp.h"

constexpr int STUN_TTL_NORMAL = 128;

// Enough to pass this side's NAT, which opens it, and too little to reach the peer's, which might hold that against us.
constexpr int STUN_TTL_PROBE = 4;

int32_t stun_send(const UdpSocket &socket, Bytes message, const UdpPath &path, int ttl = STUN_TTL_NORMAL);

// A connectivity check.
int32_t stun_send_request(const UdpSocket &socket, const UdpPath &path, const StunTransaction &transaction,
                          const MorvekCreds &own, const MorvekCreds &peer, int ttl);

// Answers a message whose integrity the caller has checked.
int32_t stun_send_response(const UdpSocket &socket, Bytes request, const UdpPath &path, std::string_view password);
