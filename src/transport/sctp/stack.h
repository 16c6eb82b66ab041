// The process-wide SCTP stack, which runs while any association exists, and one association on it. The client (which
// made the offer) listens and the host connects.
#pragma once

#include "tesqua/bytes.h"

// The stack calls these on the thread that gave it input or a message, or on its timer thread, with its own locks and
// the lock that every call into it holds: they must not call into the stack.
struct SctpCallbacks {
    void (*on_packet)(Bytes packet, void *opaque); // to go to the peer
    void (*on_data)(uint16_t stream, Bytes data, bool message_complete, void *opaque);
    void *opaque;
};

struct SctpAssociation;

// No callback runs after it has returned.
void sctp_association_destroy(SctpAssociation *association);

int32_t sctp_association_create(SctpAssociation **association, bool listen, const SctpCallbacks &callbacks);

void sctp_input(SctpAssociation &association, Bytes packet);

// The largest packet that the stack makes, lowered from its default to what the layer below can carry. Only before
// sctp_open(), which applies it once the association is up and before any message goes out.
void sctp_limit_packets(SctpAssociation &association, uint32_t size);

// Accepts or connects, and returns whether the association is up. Call it again until it is, once packets can be sent.
bool sctp_open(SctpAssociation &association);

// Only after sctp_open() has returned true.
bool sctp_send(SctpAssociation &association, uint16_t stream, Bytes message);
