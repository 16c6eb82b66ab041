// The little that is read of a DTLS record without the security provider.
#pragma once

#include "tesqua/bytes.h"

// True for a datagram that holds the encrypted Finished message, with which a side ends its handshake.
bool dtls_has_finished_message(Bytes datagram);
