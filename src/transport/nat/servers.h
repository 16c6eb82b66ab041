// The STUN servers and relays that a NAT context asks, and whether it must go through them.
#pragma once

#include "transport/nat.h"

#include <string>

constexpr uint16_t STUN_PORT = 3478;

struct NatServer {
    std::string host;
    uint16_t port = STUN_PORT;
    bool built_in = false;

    bool operator==(const NatServer &) const = default;
};

struct NatServers {
    std::vector<NatServer> list; // the built-in one comes first
    ForceRelay force_relay = ForceRelay::Off;

    bool operator==(const NatServers &) const = default;
};

// Relaying is only forced when the text names a server besides the built-in one.
NatServers nat_parse_servers(std::string_view text, ForceRelay force_relay);
