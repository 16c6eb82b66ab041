// The thread that owns a signaling client's WebSocket.
#include "core/api_reply.h"
#include "core/log.h"
#include "core/proxy.h"
#include "core/status.h"
#include "operator.h"
#include "session/signal_client.h"
#include "tesqua/crypto.h"
#include "tesqua/time.h"
#include "tesqua/websocket.h"

#include <vector>

namespace {

constexpr uint16_t SIGNAL_PORT = 443;
constexpr int32_t CONNECT_TIMEOUT_MS = 10'000;
constexpr int32_t READ_TIMEOUT_MS = 20;
constexpr size_t MESSAGE_MAX = 16'384;
constexpr uint16_t CLOSE_GOING_AWAY = 1001;

struct Endpoint {
    Secret url; // empty without a session
    uint32_t epoch;
};

Endpoint current_endpoint(SignalClient &client)
{
    std::lock_guard guard{client.lock};
    if (client.session_id.empty())
        return {{}, client.epoch};
    return {format_text("wss://%s:%u/?session_id=%s&role=%s&version=1&build=%s&sdk_version=%u", client.host.c_str(),
                        SIGNAL_PORT, client.session_id.c_str(), client.role.c_str(), MORVEK_BUILD, SDK_VERSION),
            client.epoch};
}

bool is_current(const SignalClient &client, uint32_t epoch)
{
    return !client.stop && client.epoch == epoch;
}

std::optional<SignalOutgoing> next_outgoing(SignalClient &client, uint32_t epoch)
{
    std::lock_guard guard{client.lock};
    if (client.outgoing.empty() || client.outgoing.front().epoch > epoch)
        return std::nullopt;
    SignalOutgoing message = client.outgoing.front();
    client.outgoing.pop_front();
    return message;
}

int32_t signal_flush_queue(SignalClient &client, TSQ_WebSocket *socket, uint32_t epoch)
{
    while (const auto message = next_outgoing(client, epoch)) {
        const bool sent = TSQ_WebSocketWrite(socket, message->text.c_str());
        if (message->is_candidate)
            app_log_event(LOG_TRACE, "%s: %s", sent ? "sent" : "fail", message->text.c_str());
        if (!sent)
            return MORVEK_ERR_SIGNAL_WRITE;
    }
    return MORVEK_OK;
}

// Hands a message to its callback. The result is the code with which it ends the connection, if it does.
struct Dispatcher {
    SignalClient &client;
    const SignalCallbacks &callbacks = client.callbacks;

    bool from_peer(const char *from, const char *attempt_id) const
    {
        const std::string peer = signal_peer_for_attempt(&client, attempt_id);
        if (!peer.empty() && peer == from)
            return true;
        app_log_event(LOG_VERBOSE, "Ignoring a message from %s, who is not the peer of attempt ID %s", from,
                      attempt_id);
        return false;
    }

    int32_t operator()(const SignalOffer &offer) const
    {
        const bool is_new = signal_peer_for_attempt(&client, offer.attempt_id).empty();
        if (callbacks.on_offer && (is_new || from_peer(offer.from, offer.attempt_id)))
            callbacks.on_offer(offer, client.opaque);
        return MORVEK_OK;
    }

    int32_t operator()(const SignalCancel &cancel) const
    {
        if (callbacks.on_offer_cancel && from_peer(cancel.from, cancel.attempt_id))
            callbacks.on_offer_cancel(cancel.attempt_id, client.opaque);
        return MORVEK_OK;
    }

    int32_t operator()(const SignalAnswer &answer) const
    {
        if (callbacks.on_answer && from_peer(answer.from, answer.attempt_id))
            callbacks.on_answer(answer.attempt_id, answer.approved, answer.creds, client.opaque);
        return MORVEK_OK;
    }

    int32_t operator()(const SignalCandex &candex) const
    {
        const MorvekCandidate &candidate = candex.candidate;
        app_log_event(LOG_TRACE, "CANDEX: %s %s:%d", candidate.lan ? "LAN" : "WAN", candidate.ip, candidate.port);
        if (callbacks.on_candex && from_peer(candex.from, candidate.attempt_id))
            callbacks.on_candex(candidate, client.opaque);
        return MORVEK_OK;
    }

    int32_t operator()(const SignalSdkCall &call) const
    {
        if (callbacks.on_sdk)
            callbacks.on_sdk(call.json.c_str(), client.opaque);
        return MORVEK_OK;
    }

    int32_t operator()(const SignalClose &close) const { return close.code; }
};

int32_t signal_event_dispatch(SignalClient &client, std::string_view text)
{
    const auto message = signal_message_parse(text);
    return message ? std::visit(Dispatcher{client}, *message) : MORVEK_OK;
}

int32_t receive(SignalClient &client, TSQ_WebSocket *socket, std::vector<char> &buffer)
{
    switch (TSQ_WebSocketRead(socket, READ_TIMEOUT_MS, buffer.data(), buffer.size())) {
    case TSQ_Async::Done:
        return signal_event_dispatch(client, buffer.data());
    case TSQ_Async::Pending:
        return MORVEK_OK;
    case TSQ_Async::Inactive:
        return TSQ_WebSocketGetCloseCode(socket) == CLOSE_GOING_AWAY ? MORVEK_ERR_SIGNAL_GOING_AWAY
                                                                     : MORVEK_ERR_SIGNAL_CLOSED;
    default:
        return MORVEK_ERR_SIGNAL_READ;
    }
}

// Serves an open socket until it fails, or until it is no longer wanted, which is MORVEK_OK.
int32_t converse(SignalClient &client, TSQ_WebSocket *socket, uint32_t epoch)
{
    std::vector<char> buffer(MESSAGE_MAX);
    ScopeExit wipe_keys{[&] { TSQ_SecureZero(buffer.data(), buffer.size()); }};

    // What other threads queue is sent at once, not after the read's time-out.
    const auto lend = [&](TSQ_WebSocket *lent) {
        std::lock_guard guard{client.lock};
        client.socket = lent;
    };
    lend(socket);
    ScopeExit take_back{[&] { lend(nullptr); }};

    if (client.callbacks.on_connect)
        client.callbacks.on_connect(client.opaque);
    while (is_current(client, epoch)) {
        if (const int32_t code = signal_flush_queue(client, socket, epoch))
            return code;
        if (const int32_t code = receive(client, socket, buffer))
            return code;
    }
    signal_flush_queue(client, socket, epoch);
    return MORVEK_OK;
}

int32_t open_failure(uint16_t status)
{
    if (status == HTTP_UNAUTHORIZED)
        return MORVEK_ERR_SIGNAL_UNAUTHORIZED;
    if (status == HTTP_PRECONDITION_FAILED)
        return MORVEK_ERR_SIGNAL_PRECONDITION;
    if (status != 0 && status != HTTP_SWITCHING_PROTOCOLS)
        app_log_event(LOG_DEBUG, "Websocket upgrade request returned status code %u", status);
    return MORVEK_ERR_SIGNAL_CONNECT;
}

// A new host or session deserves its attempt at once, so that ends the pause.
void pause(SignalClient &client, uint32_t epoch, uint32_t duration_ms)
{
    const TSQ_Time start = TSQ_GetTime();
    for (double left = duration_ms; left >= 1 && is_current(client, epoch); left = duration_ms - ms_since(start))
        client.wake.wait(static_cast<int32_t>(left));
}

} // namespace

void signal_thread(SignalClient &client)
{
    SignalBackoff backoff;
    while (!client.stop) {
        const Endpoint endpoint = current_endpoint(client);
        if (endpoint.url.empty()) {
            client.wake.wait(-1);
            continue;
        }

        uint16_t status = 0;
        WebSocket socket{TSQ_WebSocketConnect(endpoint.url.c_str(), nullptr, proxy_url(), CONNECT_TIMEOUT_MS, &status)};
        const bool opened = socket != nullptr;
        const int32_t code = opened ? converse(client, socket, endpoint.epoch) : open_failure(status);
        socket.reset();

        // The failure of a session that has been replaced meanwhile must not end the new one's attempt.
        if (code != MORVEK_OK && code != MORVEK_ERR_SIGNAL_GOING_AWAY && client.callbacks.on_error &&
            is_current(client, endpoint.epoch))
            client.callbacks.on_error(log_failure_at(LOG_DEBUG, code), client.opaque);

        if (opened) {
            backoff = {};
        } else {
            pause(client, endpoint.epoch, TSQ_GetRandomUInt(backoff.delay_ms, 2 * backoff.delay_ms));
            backoff.fail();
        }
    }
}
