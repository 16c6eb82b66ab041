// What NAT traversal hands to a transport: the socket, and the path on which the peer answered.
#pragma once

#include "transport/records.h"
#include "transport/udp.h"

#include <string>

struct PeerLink {
    UdpSocket socket;
    UdpPath path;
    PeerRole role = PeerRole::Client; // of this side
    std::string ice_pwd;              // of this side

    // The peer may still be checking the path. True when the datagram was STUN, and so not the transport's.
    bool answer_late_check(std::span<const uint8_t> datagram) const;
};
