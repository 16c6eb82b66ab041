// One attempt's search for a UDP path to its peer: learns this side's addresses from the STUN servers, and checks the
// peer's until one answers. Only the NAT thread touches it, and holds no lock meanwhile: its calls sleep to pace their
// datagrams, wait for name lookups and call back.
#pragma once

#include "tesqua/time.h"
#include "transport/nat/servers.h"
#include "transport/peer_link.h"
#include "transport/stun.h"

#include <functional>
#include <map>

// Sleeps until the period has passed since the stamp, then renews the stamp.
void nat_pace(TSQ_Time &stamp, uint32_t period_ms);

struct SearchStart {
    UdpSocket socket;
    PeerRole role = PeerRole::Client;
    TransportKind kind = TransportKind::None;
    MorvekCreds own;
    MorvekCreds peer;
};

class PathSearch {
public:
    // Gets each address to tell the peer, without an attempt id.
    using Announce = std::function<void(MorvekCandidate)>;

    // `pace` is shared by all searches of the thread.
    PathSearch(const NatServers &servers, TSQ_Time &pace, Announce announce);

    // May come before begin().
    void add_remote_candidate(const MorvekCandidate &candidate);

    void begin(SearchStart start);
    bool begun() const { return last_activity_ != 0; }

    // Sends the requests and checks that are due. Once nothing has happened for too long, returns why it gives up.
    int32_t advance();

    const UdpSocket &socket() const { return start_.socket; }
    void nat_read_packet();

    bool connected() const { return path_.has_value(); }
    PeerLink take_link();

private:
    struct Server : NatServer {
        std::optional<IpAddress> ip;
        std::optional<uint16_t> reported_port;
    };

    struct Candidate {
        Endpoint endpoint;
        bool direct = false; // needs no word from the peer that it is ready
        bool from_stun = false;
        TSQ_Time last_check = 0;
    };

    enum class Transaction {
        Unknown,
        Server,
        Check,
    };

    void announce(const Endpoint &endpoint, MorvekCandidate flags) const;
    void nat_send_stun();
    void ask_server(const Endpoint &server, uint32_t pace_ms);
    void nat_send_checks(Candidate &candidate);
    void take_server_answer(const UdpDatagram &datagram);
    void nat_add_peer_candidate(const UdpDatagram &datagram, StunType type);
    Candidate *add_candidate(const Candidate &candidate);
    Server *nat_find_server(const Endpoint &endpoint);
    bool relay_allows(const Endpoint &endpoint, bool lan);
    std::optional<LocalSource> &nat_source_for_peer(const IpAddress &ip);

    std::vector<Server> servers_;
    ForceRelay force_relay_;
    TSQ_Time &pace_;
    Announce announce_;

    SearchStart start_;
    uint16_t local_port_ = 0;
    std::vector<Candidate> candidates_;
    std::map<StunTransaction, Transaction> transactions_;
    std::optional<LocalSource> source_v4_;
    std::optional<LocalSource> source_v6_;
    std::optional<UdpPath> path_;

    TSQ_Time last_activity_ = 0;
    TSQ_Time last_server_round_ = 0;
    bool server_answered_ = false;
    bool v6_answered_ = false;
    bool candidates_seen_ = false;
    bool integrity_failed_ = false;
    bool probe_sent_ = false;
    bool peer_ready_ = false;
};
