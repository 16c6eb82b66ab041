#include "session/signal.h"

#include "core/log.h"
#include "core/status.h"
#include "session/instance.h"
#include "session/signal_client.h"
#include "tesqua/system.h"

namespace {

constexpr size_t OUTGOING_MAX = 100;

bool enqueue(SignalClient &client, const Secret &text, bool is_candidate = false)
{
    std::lock_guard guard{client.lock};
    if (client.outgoing.size() >= OUTGOING_MAX)
        return false;
    client.outgoing.push_back({text, client.epoch, is_candidate});
    if (client.socket)
        TSQ_WebSocketWake(client.socket);
    return true;
}

// Changes the host or the session id.
template <typename Text>
bool change_endpoint(SignalClient &client, Text &field, const Text &value)
{
    std::lock_guard guard{client.lock};
    if (field == value)
        return false;
    field = value;
    client.epoch++;
    client.wake.signal();
    return true;
}

void send_extra_address(SignalClient &client, const char *attempt_id, uint16_t port)
{
    MorvekCandidate candidate{.port = port, .lan = true};
    copy_text(candidate.attempt_id, attempt_id);
    {
        std::lock_guard guard{client.lock};
        copy_text(candidate.ip, client.extra_address);
    }
    if (candidate.ip[0])
        signal_candex(&client, candidate);
}

} // namespace

void signal_create(SignalClient **out, const char *role, const char *host, uint32_t loader_version,
                   uint32_t service_version, const char *device_id, const SignalCallbacks &callbacks, void *opaque)
{
    const uint32_t platform = TSQ_GetPlatform();
    const SignalDevice device{
        .loader_version = loader_version,
        .service_version = service_version,
        .device_id = device_id,
        .os = TSQ_GetPlatformString(platform & TSQ_OS_MASK),
        .os_version = TSQ_GetPlatformString(platform & ~TSQ_OS_MASK),
        .computer_name = TSQ_GetHostname(),
    };
    auto *client = new SignalClient{role, device, callbacks, opaque};
    client->host = host;
    *out = client;
    client->thread = Thread{[client] { signal_thread(*client); }};
}

void signal_destroy(SignalClient **address)
{
    SignalClient *client = *address;
    if (!client)
        return;
    client->stop = true;
    client->wake.signal();
    client->thread.join();
    delete client;
    *address = nullptr;
}

bool signal_set_host(SignalClient *client, const char *host)
{
    return change_endpoint(*client, client->host, std::string{host});
}

bool signal_set_session(SignalClient *client, const char *session_id)
{
    return change_endpoint(*client, client->session_id, Secret{session_id});
}

void signal_clear(SignalClient *client)
{
    std::lock_guard guard{client->lock};
    client->outgoing.clear();
    signal_set_session(client, "");
}

void signal_set_peer(SignalClient *client, const char *attempt_id, const char *peer_id)
{
    std::lock_guard guard{client->lock};
    if (peer_id && peer_id[0])
        client->peers[attempt_id] = peer_id;
    else
        client->peers.erase(attempt_id);
}

std::string signal_peer_for_attempt(SignalClient *client, const char *attempt_id)
{
    std::lock_guard guard{client->lock};
    const auto found = client->peers.find(attempt_id);
    return found == client->peers.end() ? std::string{} : found->second;
}

void signal_candex(SignalClient *client, const MorvekCandidate &candidate)
{
    const std::string peer = signal_peer_for_attempt(client, candidate.attempt_id);
    if (peer.empty())
        app_log_event(LOG_VERBOSE, "No peer ID for attempt ID %s", candidate.attempt_id);
    else if (enqueue(*client, signal_write_candex(peer, candidate), true))
        app_log_event(LOG_TRACE, "Sent candidate.");
    else
        app_log_event(LOG_VERBOSE, "Failed to push candidate to queue");
}

int32_t signal_offer(SignalClient *client, MorvekInstance *instance, const MorvekClientConfig *config,
                     const char *peer_id, const char *session_id, const char *secret)
{
    const auto offer = sdk_client_begin_attempt(*instance, config ? *config : MorvekClientConfig{});
    if (!offer)
        return MORVEK_ERR_ALREADY_RUNNING;

    signal_set_peer(client, offer->attempt_id.c_str(), peer_id);
    signal_set_session(client, session_id);
    enqueue(*client, signal_write_offer(peer_id ? peer_id : "", offer->attempt_id, secret ? secret : "",
                                        offer->transport, offer->creds));
    return MORVEK_OK;
}

void signal_offer_cancel(SignalClient *client, MorvekInstance *instance)
{
    const std::string attempt_id = sdk_client_attempt_id(*instance);
    const std::string peer = signal_peer_for_attempt(client, attempt_id.c_str());
    if (!peer.empty())
        enqueue(*client, signal_write_offer_cancel(peer, attempt_id));
    MorvekClientDisconnect(instance);
}

bool signal_set_identity(SignalClient *client, const wscfg &identity)
{
    std::lock_guard guard{client->lock};
    return std::exchange(client->identity, identity) != identity;
}

void signal_set_extra_address(SignalClient *client, const char *address)
{
    std::lock_guard guard{client->lock};
    client->extra_address = address;
}

void signal_answer(SignalClient *client, MorvekInstance *instance, const char *attempt_id, uint16_t port, bool approved)
{
    const std::string peer = signal_peer_for_attempt(client, attempt_id);
    if (peer.empty())
        return;

    if (!approved) {
        sdk_host_end_attempt(instance, attempt_id, MORVEK_WRN_DECLINED);
        enqueue(*client, signal_write_answer(peer, attempt_id, nullptr));
        return;
    }

    // Not even a refusal goes out when this fails: the guest may be connecting on an earlier approval.
    MorvekCreds creds;
    if (const int32_t code = MorvekHostAllowGuest(instance, attempt_id, port, &creds)) {
        log_failure_at(LOG_DEBUG, "MorvekHostAllowGuest", code);
        return;
    }
    enqueue(*client, signal_write_answer(peer, attempt_id, &creds));
    send_extra_address(*client, attempt_id, port);
}

void signal_conn_update(SignalClient *client, MorvekInstance *instance)
{
    MorvekHostStatus status;
    MorvekHostGetStatus(instance, &status);
    if (!status.hosting)
        return;
    std::vector<MorvekGuest> guests;
    MorvekHostGetGuests(instance, GUESTS_CONNECTED, &guests);

    std::lock_guard guard{client->lock};
    const SignalHostState host{
        .identity = client->identity,
        .desktop = status.mode == HOST_MODE_DESKTOP,
        .max_players = status.config.max_clients,
        .players = status.guest_count,
        .guests = guests,
    };
    enqueue(*client, signal_write_conn_update(client->device, host));
}

void signal_reset(SignalClient *client, MorvekInstance *instance, int32_t reason)
{
    signal_clear(client);
    MorvekHostStop(instance, reason);
    signal_set_extra_address(client, "");
    signal_set_identity(client, {});
}
