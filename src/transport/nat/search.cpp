#include "transport/nat/search.h"

#include "core/log.h"
#include "core/status.h"
#include "operator.h"
#include "tesqua/crypto.h"
#include "tesqua/text.h"
#include "transport/interfaces.h"
#include "transport/stun_send.h"

#include <cmath>

namespace {

constexpr size_t CANDIDATES_MAX = 32;
constexpr size_t PACKET_MAX = 2048;
constexpr double IDLE_LIMIT_MS = 7500;
constexpr double REPEAT_MS = 500;

// Some NATs drop datagrams that open new mappings in quick succession.
constexpr uint32_t PACE_MS = 35;
constexpr uint32_t PACE_WITHIN_ROUND_MS = 10;

bool is_due(TSQ_Time last)
{
    return last == 0 || ms_since(last) >= REPEAT_MS;
}

const char *reach_name(bool lan)
{
    return lan ? "LAN" : "WAN";
}

} // namespace

void nat_pace(TSQ_Time &stamp, uint32_t period_ms)
{
    if (const double left = period_ms - ms_since(stamp); left > 0)
        TSQ_Sleep(static_cast<uint32_t>(std::ceil(left)));
    stamp = TSQ_GetTime();
}

PathSearch::PathSearch(const NatServers &servers, TSQ_Time &pace, Announce announce)
    : force_relay_{servers.force_relay}, pace_{pace}, announce_{std::move(announce)}
{
    for (const NatServer &server : servers.list) {
        const auto literal = ip_parse(server.host.c_str());
        servers_.push_back({server, literal && literal->is_v4() ? literal : std::nullopt, std::nullopt});
    }
}

void PathSearch::begin(SearchStart start)
{
    start_ = std::move(start);
    local_port_ = udp_local_port(start_.socket);
    last_activity_ = TSQ_GetTime();

    for (const IpAddress &ip : lan_addresses()) {
        MorvekCandidate candidate{.port = local_port_, .lan = true};
        copy_text(candidate.ip, ip_dotted_text(ip));
        announce_(candidate);
    }
}

int32_t PathSearch::advance()
{
    if (ms_since(last_activity_) > IDLE_LIMIT_MS) {
        if (!server_answered_)
            return MORVEK_ERR_NAT_NO_STUN_ANSWER;
        if (!candidates_seen_)
            return MORVEK_ERR_NAT_NO_CANDIDATES;
        return integrity_failed_ ? MORVEK_ERR_NAT_INTEGRITY : MORVEK_ERR_NAT_NO_PATH;
    }

    if (is_due(last_server_round_))
        nat_send_stun();
    for (Candidate &candidate : candidates_)
        nat_send_checks(candidate);
    return MORVEK_OK;
}

PeerLink PathSearch::take_link()
{
    return {std::move(start_.socket), *path_, start_.role, start_.own.ice_pwd};
}

void PathSearch::announce(const Endpoint &endpoint, MorvekCandidate flags) const
{
    flags.port = endpoint.port;
    copy_text(flags.ip, ip_text(endpoint.ip));
    announce_(flags);
}

void PathSearch::nat_send_stun()
{
    if (!v6_answered_) {
        if (const auto ip = ip_resolve(MORVEK_STUN6_HOST, IpFamily::V6))
            ask_server({*ip, STUN_PORT}, PACE_MS);
    }

    const auto count = static_cast<uint32_t>(servers_.size());
    const uint32_t first = TSQ_GetRandomUInt(0, count);
    uint32_t pace_ms = PACE_MS;
    for (uint32_t i = 0; i < count; i++) {
        Server &server = servers_[(first + i) % count];
        if (!server.ip)
            server.ip = ip_resolve(server.host.c_str(), IpFamily::V4);
        if (server.ip && !server.reported_port)
            ask_server({*server.ip, server.port}, std::exchange(pace_ms, PACE_WITHIN_ROUND_MS));
    }
    last_server_round_ = TSQ_GetTime();
}

void PathSearch::ask_server(const Endpoint &server, uint32_t pace_ms)
{
    const StunTransaction transaction = stun_server_transaction(start_.own, start_.peer);
    transactions_[transaction] = Transaction::Server;

    nat_pace(pace_, pace_ms);
    StunBuffer buffer;
    stun_send(start_.socket, stun_write_server_request(buffer, transaction), {server, std::nullopt});
}

void PathSearch::nat_send_checks(Candidate &candidate)
{
    const auto send_check = [&](int ttl) {
        const StunTransaction transaction = stun_random_transaction();
        const UdpPath path{candidate.endpoint, nat_source_for_peer(candidate.endpoint.ip)};
        nat_pace(pace_, PACE_MS);
        stun_send_request(start_.socket, path, transaction, start_.own, start_.peer, ttl);
        return transaction;
    };

    if (candidate.from_stun && !probe_sent_) {
        probe_sent_ = true;
        send_check(STUN_TTL_PROBE);
        announce(candidate.endpoint, {.sync = true});
    }
    if ((candidate.direct || peer_ready_) && is_due(candidate.last_check)) {
        transactions_[send_check(STUN_TTL_NORMAL)] = Transaction::Check;
        candidate.last_check = TSQ_GetTime();
    }
}

void PathSearch::nat_read_packet()
{
    std::array<uint8_t, PACKET_MAX> buffer;
    UdpDatagram datagram;
    if (const int32_t code = udp_receive(start_.socket, buffer, datagram); code != MORVEK_OK) {
        // A failing socket would otherwise be asked again at once.
        if (code != MORVEK_WRN_TIMEOUT) {
            log_failure(code);
            TSQ_Sleep(1);
        }
        return;
    }

    // Mostly the first records of a peer that has found the path a moment sooner.
    const auto header = stun_parse_header(datagram.bytes);
    if (!header) {
        log_failure_at(LOG_VERBOSE, MORVEK_ERR_STUN_MALFORMED);
        return;
    }

    const auto known = transactions_.find(header->transaction);
    const Transaction transaction = known != transactions_.end() ? known->second : Transaction::Unknown;
    if (transaction == Transaction::Server)
        return take_server_answer(datagram);

    const bool request = header->type == StunType::Request;
    if (!request && transaction != Transaction::Check)
        return;
    if (!stun_check_integrity(datagram.bytes, request ? start_.own.ice_pwd : start_.peer.ice_pwd)) {
        integrity_failed_ = true;
        return;
    }
    transactions_[header->transaction] = Transaction::Check;
    nat_add_peer_candidate(datagram, header->type);
}

void PathSearch::take_server_answer(const UdpDatagram &datagram)
{
    const auto mapped = stun_parse_server_answer(datagram.bytes);
    if (!mapped) {
        log_failure(MORVEK_ERR_STUN_BAD_ANSWER, "nat_read_packet", __LINE__);
        return;
    }

    const Endpoint &sender = datagram.path.peer;
    server_answered_ = true;
    app_log(LOG_INFO, "STUN reply from %s:%d", ip_text(sender.ip).c_str(), sender.port);

    if (mapped->ip.is_v4()) {
        Server *server = nat_find_server(sender);
        if (!server)
            return;
        server->reported_port = mapped->port;
        app_log(LOG_VERBOSE, "Sending Candidate; %s:%d", ip_text(mapped->ip).c_str(), mapped->port);
        announce(*mapped, {.lan = !server->built_in, .from_stun = server->built_in});

        // The port may have been forwarded by hand or through UPnP.
        if (server->built_in && mapped->port != local_port_)
            announce({mapped->ip, local_port_}, {});
    } else {
        v6_answered_ = true;
        announce(*mapped, {.lan = true});
    }
    nat_source_for_peer(mapped->ip) = datagram.path.source;
    last_activity_ = TSQ_GetTime();
}

void PathSearch::nat_add_peer_candidate(const UdpDatagram &datagram, StunType type)
{
    const Endpoint &sender = datagram.path.peer;
    const bool lan = sender.ip.is_private_v4();
    if (!relay_allows(sender, lan)) {
        app_log(LOG_VERBOSE, "Rejecting Candidate; %s:%d", ip_text(sender.ip).c_str(), sender.port);
        return;
    }
    app_log(LOG_VERBOSE, "Adding %s Candidate from peer (2); %s:%d", reach_name(lan), ip_text(sender.ip).c_str(),
            sender.port);

    // What has just come through shows that the peer's NAT is open.
    if (Candidate *candidate = add_candidate({sender}))
        candidate->direct = true;

    // A QDP peer takes the answer to its answer as proof of the path, which saves it a check of its own.
    if (type == StunType::Request || start_.kind == TransportKind::Qdp)
        stun_send_response(start_.socket, datagram.bytes, datagram.path, start_.own.ice_pwd);
    if (type == StunType::Success && !path_)
        path_ = datagram.path;
}

void PathSearch::add_remote_candidate(const MorvekCandidate &candidate)
{
    const auto ip = ip_parse(candidate.ip);
    if (!ip || !relay_allows({*ip, candidate.port}, candidate.lan)) {
        app_log(LOG_VERBOSE, "Rejecting %s Candidate from peer; %s:%d", reach_name(candidate.lan), candidate.ip,
                candidate.port);
        return;
    }

    candidates_seen_ = true;
    if (candidate.sync) {
        peer_ready_ = true;
    } else {
        app_log(LOG_VERBOSE, "Adding %s Candidate from peer (1); %s:%d", reach_name(candidate.lan), candidate.ip,
                candidate.port);
        add_candidate({{*ip, candidate.port}, candidate.lan, candidate.from_stun});
    }
    if (begun())
        last_activity_ = TSQ_GetTime();
}

// Returns the candidate as it is stored, or null when there is no room for it.
PathSearch::Candidate *PathSearch::add_candidate(const Candidate &candidate)
{
    const auto stored = std::ranges::find(candidates_, candidate.endpoint, &Candidate::endpoint);
    if (stored != candidates_.end())
        return &*stored;
    return candidates_.size() < CANDIDATES_MAX ? &candidates_.emplace_back(candidate) : nullptr;
}

// A relay forwards from the port that it reported as this side's public one.
PathSearch::Server *PathSearch::nat_find_server(const Endpoint &endpoint)
{
    const auto found = std::ranges::find_if(servers_, [&](const Server &server) {
        return server.ip == endpoint.ip && (server.port == endpoint.port || server.reported_port == endpoint.port);
    });
    return found != servers_.end() ? &*found : nullptr;
}

bool PathSearch::relay_allows(const Endpoint &endpoint, bool lan)
{
    return force_relay_ == ForceRelay::Off || (force_relay_ == ForceRelay::Wan && lan) || nat_find_server(endpoint);
}

std::optional<LocalSource> &PathSearch::nat_source_for_peer(const IpAddress &ip)
{
    return ip.is_v4() ? source_v4_ : source_v6_;
}
