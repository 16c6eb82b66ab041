// The context's mutex guards what the owner's calls and the NAT thread exchange: the list of attempts and each
// attempt's mailbox. The thread empties a mailbox under the mutex, and does all else without it.
#include "transport/nat.h"

#include "core/log.h"
#include "core/status.h"
#include "tesqua/crypto.h"
#include "tesqua/dtls.h"
#include "tesqua/text.h"
#include "tesqua/thread.h"
#include "transport/nat/search.h"
#include "transport/qdp/qdp.h"
#include "transport/sctp/sctpp.h"

namespace {

constexpr double APPROVAL_LIMIT_MS = 30'000;
constexpr uint32_t POLL_MS = 20;
constexpr int32_t IDLE_MS = 100;
constexpr int PORTS_TO_TRY = 50;
constexpr int SOCKET_BUFFER_SIZE = 5 * 1024 * 1024;

constexpr size_t UFRAG_BYTES = 4;
constexpr size_t PASSWORD_BYTES = 24;
constexpr size_t QDP_KEY_BYTES = 32;

// From the owner to the thread.
struct Mailbox {
    std::optional<SearchStart> start;
    std::vector<MorvekCandidate> candidates;
};

struct NatAttempt {
    // Fixed once the attempt is listed.
    std::string id;
    TransportKind kind = TransportKind::None;
    uint32_t cg_level = 0;
    TSQ_Time created = TSQ_GetTime();

    // Under the context's mutex. The identities no longer change once the attempt has begun.
    NatIdentity offerer;
    NatIdentity answerer;
    MorvekGuest guest;
    Mailbox mailbox;
    int32_t status = MORVEK_OK; // any other ends the attempt
    bool begun = false;

    // The NAT thread's.
    std::optional<PathSearch> search;
};

using Attempts = std::vector<std::shared_ptr<NatAttempt>>;

} // namespace

struct NatContext {
    PeerRole role = PeerRole::Host;
    TSQ_Time pace = 0; // the NAT thread's

    Mutex mutex;
    NatServers servers;
    ForceRelay asked_relay = ForceRelay::Off;
    std::optional<NatCallbacks> callbacks; // while listening
    Attempts attempts;

    std::atomic<bool> stop = false;
    Waitable wake;
    Thread thread;
};

namespace {

NatAttempt *find_attempt(NatContext &context, std::string_view id)
{
    const auto found = std::ranges::find(context.attempts, id, &NatAttempt::id);
    return found != context.attempts.end() ? found->get() : nullptr;
}

// Nothing once the attempt has been discarded.
std::optional<NatCallbacks> callbacks_for(NatContext &context, const NatAttempt &attempt)
{
    std::lock_guard lock{context.mutex};
    return find_attempt(context, attempt.id) == &attempt ? context.callbacks : std::nullopt;
}

void announce(NatContext &context, const NatAttempt &attempt, MorvekCandidate candidate)
{
    copy_text(candidate.attempt_id, attempt.id);
    if (const auto callbacks = callbacks_for(context, attempt))
        callbacks->on_candidate(candidate, callbacks->opaque);
}

// Takes the attempt off the list and reports it. A code that its owner has set meanwhile comes first.
void finish(NatContext &context, NatAttempt &attempt, int32_t code, Connection connection = nullptr)
{
    std::unique_lock lock{context.mutex};
    const auto callbacks = callbacks_for(context, attempt);
    std::erase_if(context.attempts, [&](const auto &listed) { return listed.get() == &attempt; });
    lock.unlock();

    attempt.search.reset();
    if (!callbacks)
        return;
    if (attempt.status != MORVEK_OK)
        code = attempt.status;
    if (code == MORVEK_OK)
        return callbacks->on_connected(attempt.guest, std::move(connection), callbacks->opaque);

    attempt.guest.state = GuestState::Ended;
    callbacks->on_failed(attempt.guest, code, callbacks->opaque);
}

int32_t nat_init_proto(NatAttempt &attempt, Connection &connection)
{
    PeerLink link = attempt.search->take_link();
    const bool qdp = attempt.kind == TransportKind::Qdp;
    app_log(LOG_DEBUG, "%-14s = %s|%s|%u", "net", qdp ? "QDP" : "SCTP", ip_text(link.path.peer.ip).c_str(),
            link.path.peer.port);

    const NatIdentity &own = link.role == PeerRole::Client ? attempt.offerer : attempt.answerer;
    const NatIdentity &peer = link.role == PeerRole::Client ? attempt.answerer : attempt.offerer;
    const int32_t code =
        qdp ? qdp_create(connection, std::move(link), attempt.answerer.creds.fingerprint, attempt.cg_level)
            : sctpp_create(connection, std::move(link), own.cert.get(), peer.creds.fingerprint);
    return code == MORVEK_OK ? code : log_failure(code);
}

// Returns whether the attempt is waiting for datagrams.
bool advance(NatContext &context, NatAttempt &attempt)
{
    std::unique_lock lock{context.mutex};
    if (!attempt.begun && attempt.status == MORVEK_OK && ms_since(attempt.created) > APPROVAL_LIMIT_MS)
        attempt.status = MORVEK_WRN_APPROVAL_TIMEOUT;
    int32_t code = callbacks_for(context, attempt) ? attempt.status : MORVEK_WRN_CANCELED;
    Mailbox mail = std::exchange(attempt.mailbox, {});
    lock.unlock();

    PathSearch &search = *attempt.search;
    Connection connection;
    if (code == MORVEK_OK) {
        if (mail.start)
            search.begin(std::move(*mail.start));
        for (const MorvekCandidate &candidate : mail.candidates)
            search.add_remote_candidate(candidate);
        if (!search.begun())
            return false;
        code = search.connected() ? nat_init_proto(attempt, connection) : search.advance();
    }
    if (code == MORVEK_OK && !connection)
        return true;

    finish(context, attempt, code, std::move(connection));
    return false;
}

Attempts attempts_to_advance(NatContext &context)
{
    std::lock_guard lock{context.mutex};
    return context.callbacks ? context.attempts : Attempts{};
}

// Returns whether it has waited for datagrams.
bool run_round(NatContext &context)
{
    const Attempts attempts = attempts_to_advance(context);
    std::vector<PathSearch *> searches;
    std::vector<const UdpSocket *> sockets;
    for (const auto &attempt : attempts) {
        if (advance(context, *attempt) && sockets.size() < UDP_WAIT_MAX) {
            searches.push_back(&*attempt->search);
            sockets.push_back(&attempt->search->socket());
        }
    }
    if (sockets.empty())
        return false;

    const uint32_t readable = udp_wait(sockets, POLL_MS);
    for (size_t i = 0; i < searches.size(); i++) {
        if (readable >> i & 1)
            searches[i]->nat_read_packet();
    }
    return true;
}

void nat_thread(NatContext &context)
{
    while (!context.stop) {
        if (!run_round(context))
            context.wake.wait(IDLE_MS);
    }
}

UdpSocket nat_create_socket(uint16_t start_port)
{
    UdpSocket socket;
    const int end = std::min(start_port + PORTS_TO_TRY, UINT16_MAX + 1);
    for (int port = start_port; port < end && nat_socket_open(socket, static_cast<uint16_t>(port)) != MORVEK_OK; port++)
        TSQ_Sleep(1);
    if (!socket && nat_socket_open(socket, 0) != MORVEK_OK)
        return socket;

    if (const int32_t code = udp_set_buffer_sizes(socket, SOCKET_BUFFER_SIZE); code != MORVEK_OK)
        log_failure(code);
    return socket;
}

void log_relay_mode(ForceRelay mode, ForceRelay asked)
{
    if (mode == ForceRelay::Off)
        app_log(LOG_VERBOSE, "Force Relay Mode: Off%s", asked == ForceRelay::Off ? "" : " No relays set");
    else
        app_log(LOG_VERBOSE, "Force Relay Mode: %s", mode == ForceRelay::Wan ? "WAN connections" : "All connections");
}

template <size_t Count>
std::array<uint8_t, Count> random_bytes()
{
    std::array<uint8_t, Count> bytes;
    TSQ_GetRandomBytes(bytes.data(), bytes.size());
    return bytes;
}

} // namespace

NatIdentity nat_make_identity(TransportKind kind)
{
    NatIdentity identity;
    MorvekCreds &creds = identity.creds;
    TSQ_BytesToBase64(random_bytes<UFRAG_BYTES>().data(), UFRAG_BYTES, creds.ice_ufrag, sizeof creds.ice_ufrag);
    TSQ_BytesToBase64(random_bytes<PASSWORD_BYTES>().data(), PASSWORD_BYTES, creds.ice_pwd, sizeof creds.ice_pwd);

    if (kind == TransportKind::Sctp) {
        identity.cert = {TSQ_CertCreate(), [](TSQ_Cert *cert) { TSQ_CertDestroy(&cert); }};
        TSQ_CertGetFingerprint(identity.cert.get(), creds.fingerprint, sizeof creds.fingerprint);
    } else {
        copy_text(creds.fingerprint, hex_text(random_bytes<QDP_KEY_BYTES>()));
    }
    return identity;
}

Nat nat_create(PeerRole role, std::string_view servers, ForceRelay force_relay)
{
    Nat context{new NatContext};
    context->role = role;
    nat_set_servers(*context, servers, force_relay);
    return context;
}

void nat_destroy(NatContext *context)
{
    nat_stop(*context);
    context->stop = true;
    context->wake.signal();
    context->thread.join();
    delete context;
}

void nat_set_servers(NatContext &context, std::string_view servers, ForceRelay force_relay)
{
    const NatServers parsed = nat_parse_servers(servers, force_relay);
    std::unique_lock lock{context.mutex};
    const bool changed = context.servers != parsed || context.asked_relay != force_relay;
    context.servers = parsed;
    context.asked_relay = force_relay;
    lock.unlock();

    if (changed)
        log_relay_mode(parsed.force_relay, force_relay);
}

void nat_listen(NatContext &context, const NatCallbacks &callbacks)
{
    std::lock_guard lock{context.mutex};
    context.attempts.clear();
    context.callbacks = callbacks;
    if (!context.thread.joinable())
        context.thread = Thread{[&context] { nat_thread(context); }};
}

void nat_stop(NatContext &context)
{
    std::lock_guard lock{context.mutex};
    context.attempts.clear();
    context.callbacks.reset();
}

bool nat_add_attempt(NatContext &context, const char *attempt_id, TransportKind kind, const NatIdentity &offerer,
                     const MorvekGuest &guest, uint32_t cg_level)
{
    std::lock_guard lock{context.mutex};
    if ((kind != TransportKind::Qdp && kind != TransportKind::Sctp) || find_attempt(context, attempt_id))
        return false;

    NatAttempt &attempt = *context.attempts.emplace_back(std::make_shared<NatAttempt>());
    attempt.id = attempt_id;
    attempt.kind = kind;
    attempt.cg_level = cg_level;
    attempt.offerer = offerer;
    attempt.guest = guest;
    attempt.guest.transport = kind;
    copy_text(attempt.guest.attempt_id, attempt.id);
    attempt.search.emplace(context.servers, context.pace,
                           [&](const MorvekCandidate &candidate) { announce(context, attempt, candidate); });
    return true;
}

bool nat_begin_p2p(NatContext &context, const char *attempt_id, uint16_t start_port, const NatIdentity &answerer)
{
    std::lock_guard lock{context.mutex};
    NatAttempt *attempt = find_attempt(context, attempt_id);
    if (!attempt || attempt->begun || attempt->status != MORVEK_OK)
        return false;

    attempt->begun = true;
    attempt->answerer = answerer;
    attempt->guest.state = GuestState::Connecting;
    context.wake.signal();

    SearchStart start{nat_create_socket(start_port), context.role, attempt->kind, attempt->offerer.creds,
                      answerer.creds};
    if (!start.socket) {
        attempt->status = log_failure(MORVEK_ERR_NAT_NO_PORT);
        return false;
    }
    if (context.role == PeerRole::Host)
        std::swap(start.own, start.peer);
    attempt->mailbox.start = std::move(start);
    return true;
}

void nat_add_remote_candidate(NatContext &context, const MorvekCandidate &candidate)
{
    std::lock_guard lock{context.mutex};
    if (NatAttempt *attempt = find_attempt(context, candidate.attempt_id))
        attempt->mailbox.candidates.push_back(candidate);
}

void nat_fail_attempt(NatContext &context, const char *attempt_id, int32_t code)
{
    std::lock_guard lock{context.mutex};
    if (NatAttempt *attempt = find_attempt(context, attempt_id); attempt && attempt->status == MORVEK_OK) {
        attempt->status = code;
        context.wake.signal();
    }
}

std::optional<TransportKind> nat_attempt_kind(NatContext &context, const char *attempt_id)
{
    std::lock_guard lock{context.mutex};
    const NatAttempt *attempt = find_attempt(context, attempt_id);
    return attempt ? std::optional{attempt->kind} : std::nullopt;
}

std::vector<MorvekGuest> nat_guests(NatContext &context)
{
    std::lock_guard lock{context.mutex};
    std::vector<MorvekGuest> guests;
    for (const auto &attempt : context.attempts)
        guests.push_back(attempt->guest);
    return guests;
}
