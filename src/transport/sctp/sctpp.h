// The second transport: the five channels as five streams of one SCTP association, inside DTLS.
#pragma once

#include "transport/peer_link.h"
#include "transport/proto.h"

struct TSQ_Cert;

// The connection shares the certificate. The socket is closed with the connection, or at once on failure. Messages may
// be written at once: they wait until the association is up.
int32_t sctpp_create(Connection &connection, PeerLink link, const TSQ_Cert *cert, const char *peer_fingerprint);
