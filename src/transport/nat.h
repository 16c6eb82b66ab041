// NAT traversal: finds a UDP path to the peer of each connection attempt and builds the ProtoConnection on it.
//
// Any thread may call these functions, also while holding its own locks and also from a callback: the context's mutex
// is innermost, and only nat_destroy() waits for the NAT thread. The callbacks run on that thread with no lock held.
// The price is that one callback which was already on its way can still arrive after nat_stop() or nat_listen(), so the
// owner checks, under its own lock, that it still wants the attempt.
#pragma once

#include "transport/proto.h"
#include "transport/records.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

struct NatContext;
struct TSQ_Cert;

enum class ForceRelay : uint32_t {
    Off = 0,
    All = 1,
    Wan = 2,
};

// The guest record carries the attempt's id and transport kind, on the client too.
struct NatCallbacks {
    void (*on_candidate)(const MorvekCandidate &candidate, void *opaque);
    void (*on_connected)(const MorvekGuest &guest, Connection connection, void *opaque);
    void (*on_failed)(const MorvekGuest &guest, int32_t code, void *opaque);
    void *opaque;
};

// Fresh credentials, and for SCTP the certificate that their fingerprint belongs to.
struct NatIdentity {
    MorvekCreds creds;
    std::shared_ptr<TSQ_Cert> cert;
};

NatIdentity nat_make_identity(TransportKind kind);

// Joins the NAT thread: the caller must hold no lock that a callback takes.
void nat_destroy(NatContext *context);

struct NatDeleter {
    void operator()(NatContext *context) const { nat_destroy(context); }
};
using Nat = std::unique_ptr<NatContext, NatDeleter>;

// `servers` lists STUN servers and relays besides the built-in one, as "host,host@port".
Nat nat_create(PeerRole role, std::string_view servers, ForceRelay force_relay);
void nat_set_servers(NatContext &context, std::string_view servers, ForceRelay force_relay);

// Both discard every attempt without reporting it. Attempts advance only between a nat_listen() and a nat_stop().
void nat_listen(NatContext &context, const NatCallbacks &callbacks);
void nat_stop(NatContext &context);

// The client passes its own identity, the host the offer's credentials and its guest record. False when the id is in
// use or the kind is unknown.
bool nat_add_attempt(NatContext &context, const char *attempt_id, TransportKind kind, const NatIdentity &offerer,
                     const MorvekGuest &guest, uint32_t cg_level);

// The host passes its own identity, the client the answer's credentials. False when the attempt is unknown, has begun
// before, has ended or gets no socket.
bool nat_begin_p2p(NatContext &context, const char *attempt_id, uint16_t start_port, const NatIdentity &answerer);

void nat_add_remote_candidate(NatContext &context, const MorvekCandidate &candidate);

// Ends an attempt with a code other than 0 (declined, cancelled), which on_failed then reports.
void nat_fail_attempt(NatContext &context, const char *attempt_id, int32_t code);

std::optional<TransportKind> nat_attempt_kind(NatContext &context, const char *attempt_id);

// The guests of all attempts, oldest first.
std::vector<MorvekGuest> nat_guests(NatContext &context);
