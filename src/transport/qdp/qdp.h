// QDP, the reliable and encrypted datagram transport: the protocol on a UDP socket, with the thread that receives,
// acknowledges and retransmits.
#pragma once

#include "transport/peer_link.h"
#include "transport/proto.h"
#include "transport/qdp/protocol.h"

struct QdpContext;

// `key` is 64 hex digits. The socket is closed with the connection, or at once on failure.
int32_t qdp_create(Connection &connection, PeerLink link, const char *key, uint32_t congestion_level);

QdpProtocol &qdp_protocol(QdpContext &context);
