// One side of a connection, whose signaling is lines on standard input and output.
//     peer_probe host|client qdp|sctp SERVERS FORCE_RELAY START_PORT
#include "core/log.h"
#include "core/status.h"
#include "patterns.h"
#include "tesqua/bytes.h"
#include "tesqua/text.h"
#include "tesqua/thread.h"
#include "tesqua/time.h"
#include "transport/nat.h"
#include "winsock_scope.h"

#include <iostream>
#include <sstream>

namespace {

constexpr const char *ATTEMPT = "attempt";
constexpr size_t SIZES[] = {1, 13, 1189, 1190, 2382, 70'000, 2 * 1024 * 1024, 1, 300'000, 1193, 2};

struct Peer {
    PeerRole role;
    TransportKind kind;
    uint16_t start_port;
    NatIdentity identity;

    Mutex mutex;
    Connection connection;
    std::atomic<bool> closing = false;
    std::vector<Thread> workers;
    Nat nat;
};

void say(const std::string &line)
{
    fputs((line + '\n').c_str(), stdout);
    fflush(stdout);
}

void on_candidate(const MorvekCandidate &c, void *)
{
    say(format_text("candidate %s %u %d %d %d", c.ip, c.port, c.lan, c.from_stun, c.sync));
}

void on_connected(const MorvekGuest &, Connection connection, void *opaque)
{
    auto &peer = *static_cast<Peer *>(opaque);
    std::lock_guard lock{peer.mutex};
    peer.connection = std::move(connection);
    say("connected");
}

void on_failed(const MorvekGuest &guest, int32_t code, void *)
{
    say(format_text("failed %d %s", code, guest.attempt_id));
}

// Empty when the connection has ended.
Bytes next_message(Peer &peer, ProtoChannel channel, std::vector<uint8_t> &buffer)
{
    size_t length = 0;
    int32_t code = MORVEK_WRN_TIMEOUT;
    while (code == MORVEK_WRN_TIMEOUT && !peer.closing)
        code = proto_read(*peer.connection, channel, buffer, length, 100);
    if (code < MORVEK_OK)
        say(format_text("ended %d", code));
    return Bytes{buffer}.first(code == MORVEK_OK ? length : 0);
}

// SCTP refuses a message while its buffer is full.
void write_patiently(Peer &peer, ProtoChannel channel, Bytes message)
{
    const size_t split = message.size() / 100;
    while (proto_write(*peer.connection, channel, message.first(split), message.subspan(split)) != MORVEK_OK &&
           !peer.closing)
        TSQ_Sleep(5);
}

void echo(Peer &peer, ProtoChannel channel)
{
    std::vector<uint8_t> buffer(VIDEO_MESSAGE_MAX);
    for (Bytes message; !(message = next_message(peer, channel, buffer)).empty();)
        write_patiently(peer, channel, message);
}

// Both sides write every size and must read just that.
void exchange(Peer &peer, ProtoChannel channel)
{
    const auto seed = [&](size_t index) { return static_cast<uint32_t>(100 * static_cast<int>(channel) + index); };
    for (size_t i = 0; i < std::size(SIZES); i++)
        write_patiently(peer, channel, pattern(SIZES[i], seed(i)));

    std::vector<uint8_t> buffer(VIDEO_MESSAGE_MAX);
    bool same = true;
    for (size_t i = 0; i < std::size(SIZES); i++)
        same &= std::ranges::equal(next_message(peer, channel, buffer), pattern(SIZES[i], seed(i)));
    say(same ? "exchanged right" : "exchanged wrong");
    if (!next_message(peer, channel, buffer).empty())
        say("exchanged too much");
}

void on_every_channel(Peer &peer, void (*work)(Peer &, ProtoChannel))
{
    for (uint8_t channel = 0; channel < PROTO_CHANNEL_COUNT; channel++)
        peer.workers.emplace_back([&peer, work, channel] { work(peer, ProtoChannel{channel}); });
}

void begin(Peer &peer, std::istream &words)
{
    NatIdentity other;
    words >> other.creds.ice_ufrag >> other.creds.ice_pwd >> std::ws;
    words.getline(other.creds.fingerprint, sizeof other.creds.fingerprint);

    const bool client = peer.role == PeerRole::Client;
    nat_add_attempt(*peer.nat, ATTEMPT, peer.kind, client ? peer.identity : other, {}, 1);
    nat_begin_p2p(*peer.nat, ATTEMPT, peer.start_port, client ? other : peer.identity);
    say("begun");
}

void run_command(Peer &peer, std::istringstream words)
{
    std::string command;
    words >> command;
    std::lock_guard lock{peer.mutex};

    if (command == "begin") {
        begin(peer, words);
    } else if (command == "candidate") {
        MorvekCandidate c;
        copy_text(c.attempt_id, ATTEMPT);
        words >> c.ip >> c.port >> c.lan >> c.from_stun >> c.sync;
        nat_add_remote_candidate(*peer.nat, c);
    } else if (command == "echo") {
        on_every_channel(peer, echo);
    } else if (command == "exchange") {
        on_every_channel(peer, exchange);
    } else if (command == "write") {
        for (std::string text; words >> text;)
            proto_write(*peer.connection, ProtoChannel::Control, {}, bytes_of(text));
        say("written");
    }
}

} // namespace

int main(int, char **argv)
{
    const WinsockScope winsock;
    setvbuf(stdout, nullptr, _IOFBF, 4096);
    // So that what the platform library says, such as a record that could not be sealed, shows in the output too.
    log_attach(nullptr, nullptr, nullptr);

    Peer peer;
    peer.role = std::string_view{argv[1]} == "host" ? PeerRole::Host : PeerRole::Client;
    peer.kind = std::string_view{argv[2]} == "sctp" ? TransportKind::Sctp : TransportKind::Qdp;
    peer.start_port = static_cast<uint16_t>(atoi(argv[5]));
    peer.identity = nat_make_identity(peer.kind);
    peer.nat = nat_create(peer.role, argv[3], static_cast<ForceRelay>(atoi(argv[4])));
    nat_listen(*peer.nat, {on_candidate, on_connected, on_failed, &peer});

    const MorvekCreds &creds = peer.identity.creds;
    say(format_text("creds %s %s %s", creds.ice_ufrag, creds.ice_pwd, creds.fingerprint));
    for (std::string line; std::getline(std::cin, line);)
        run_command(peer, std::istringstream{line});
    peer.closing = true;
}
