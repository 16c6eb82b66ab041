// The signaling client: a WebSocket to the service through which peers exchange offers, answers and addresses.
//
// Its own thread keeps the socket open while a session id is known, and makes the callbacks. Every function may be
// called from any thread, and all but signal_destroy() also from a callback.
#pragma once

#include "session/sdk.h"
#include "session/signal_messages.h"

#include <string>

struct SignalClient;

// Any of them may be null. Cancellations, answers and candidates are passed on only when they come from the peer that
// is known for their attempt.
struct SignalCallbacks {
    void (*on_connect)(void *opaque);
    void (*on_error)(int32_t code, void *opaque);
    void (*on_offer)(const SignalOffer &offer, void *opaque); // call signal_set_peer() when it is taken up
    void (*on_offer_cancel)(const char *attempt_id, void *opaque);
    void (*on_answer)(const char *attempt_id, bool approved, const MorvekCreds &creds, void *opaque);
    void (*on_candex)(const MorvekCandidate &candidate, void *opaque);
    void (*on_sdk)(const char *json, void *opaque);
};

// `role` is "client" or "host".
void signal_create(SignalClient **client, const char *role, const char *host, uint32_t loader_version,
                   uint32_t service_version, const char *device_id, const SignalCallbacks &callbacks, void *opaque);

// Sends what is still queued, and ends the thread.
void signal_destroy(SignalClient **client);

using UniqueSignalClient = Unique<SignalClient *, signal_destroy>;

// A change of either reconnects. An empty session id closes the socket. Both return whether the value changed.
bool signal_set_host(SignalClient *client, const char *host);
bool signal_set_session(SignalClient *client, const char *session_id);

// Drops the queued messages and the session id, which closes the socket.
void signal_clear(SignalClient *client);

// The peer to which messages about an attempt are addressed. A null or empty id forgets the attempt.
void signal_set_peer(SignalClient *client, const char *attempt_id, const char *peer_id);
std::string signal_peer_for_attempt(SignalClient *client, const char *attempt_id);

void signal_candex(SignalClient *client, const MorvekCandidate &candidate);

// The client role.

// Asks `peer_id` for a connection. `config` may be null; `secret` is the host's share secret, an access link's id, or
// empty. MORVEK_ERR_ALREADY_RUNNING unless the client half is idle.
int32_t signal_offer(SignalClient *client, MorvekInstance *instance, const MorvekClientConfig *config,
                     const char *peer_id, const char *session_id, const char *secret);
void signal_offer_cancel(SignalClient *client, MorvekInstance *instance);

// The host role.

// What signal_conn_update() publishes about this computer. Returns whether it changed.
bool signal_set_identity(SignalClient *client, const wscfg &identity);

// An address to offer every approved guest besides those that are discovered; empty for none.
void signal_set_extra_address(SignalClient *client, const char *address);

// The decision on a waiting guest. An approved one is connected from `port` on.
void signal_answer(SignalClient *client, MorvekInstance *instance, const char *attempt_id, uint16_t port,
                   bool approved);

// Publishes the host and its connected guests; nothing when the instance does not host.
void signal_conn_update(SignalClient *client, MorvekInstance *instance);

// On log-out: signal_clear(), stops hosting with `reason`, and forgets the identity and the extra address.
void signal_reset(SignalClient *client, MorvekInstance *instance, int32_t reason);
