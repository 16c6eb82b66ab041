// Throw-away certificates and DTLS 1.2 over the caller's datagram socket. A peer is identified by its certificate's
// fingerprint alone. A session has no lock: its owner keeps calls from overlapping.
#pragma once

#include "tesqua/async.h"
#include "tesqua/own.h"

#include <cstddef>
#include <cstdint>

// Holds "sha-256 " and 32 upper-case pairs separated by colons.
constexpr size_t TSQ_FINGERPRINT_SIZE = 112;

// Self-signed, with a key of its own that is deleted with it. Never null: one that could not be made has an empty
// fingerprint, which no peer accepts.
struct TSQ_Cert;
TSQ_Cert *TSQ_CertCreate();
void TSQ_CertDestroy(TSQ_Cert **cert);
void TSQ_CertGetFingerprint(const TSQ_Cert *cert, char *buf, size_t size);

using Cert = Unique<TSQ_Cert *, TSQ_CertDestroy>;

enum class TSQ_DTLSRole {
    Client, // speaks first
    Server, // needs a certificate and demands the client's
};

// Sends one datagram.
using TSQ_DTLSWriteFunc = bool (*)(const void *buf, size_t size, void *opaque);

// The session shares the certificate, so they may be destroyed in either order; without one that was made, it fails.
// A null fingerprint accepts any peer. mtu is the largest message that the caller means to encrypt: the security
// provider is given room for the record around it and for the IP and UDP headers.
struct TSQ_DTLS;
TSQ_DTLS *TSQ_DTLSCreate(const TSQ_Cert *cert, const char *peer_fingerprint, uint32_t mtu, TSQ_DTLSRole role);
void TSQ_DTLSDestroy(TSQ_DTLS **dtls);

// The largest message that one record carries, as the provider says once the handshake is done; 0 before, or when it
// cannot say.
size_t TSQ_DTLSMaxMessage(TSQ_DTLS *dtls);

// Feed it every handshake datagram, also after Done, and call it without one (null, 0) on every turn until then: that
// starts a client and repeats a flight that went unanswered. Done means that the peer is verified.
TSQ_Async TSQ_DTLSHandshake(TSQ_DTLS *dtls, const void *packet, size_t size, TSQ_DTLSWriteFunc write, void *opaque);

// Both fail until the handshake is done. Decrypting needs as much room as the record takes.
bool TSQ_DTLSEncrypt(TSQ_DTLS *dtls, const void *message, size_t size, void *out, size_t out_size, size_t *written);
bool TSQ_DTLSDecrypt(TSQ_DTLS *dtls, const void *record, size_t size, void *out, size_t out_size, size_t *read);

bool TSQ_DTLSIsHandshake(const void *buf, size_t size);
bool TSQ_DTLSIsApplicationData(const void *buf, size_t size);

using Dtls = Unique<TSQ_DTLS *, TSQ_DTLSDestroy>;
