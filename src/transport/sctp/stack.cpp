// The stack runs its timers on a thread of ours, and every call into it, the timers' included, holds one lock. Its own
// timer thread can take a retransmission timer that has just come due while another thread restarts it; the stack then
// miscounts its running timers, and a later timeout that sends nothing starts none, with data outstanding.
//
// Threads: the connections' own (input, opening), the writers, and the timer thread. Locks, outermost first: the
// stack's lifetime lock, the entry lock, the stack's own locks, the registry's lock.
#include "transport/sctp/stack.h"

#include "core/log.h"
#include "core/status.h"
#include "tesqua/thread.h"
#include "tesqua/time.h"
#include "transport/proto.h"

#include <usrsctp.h>

#include <cstdlib>
#include <cstring>
#include <vector>

struct SctpAssociation {
    SctpCallbacks callbacks;
    bool listens = false;
    bool connect_sent = false;
    std::atomic<bool> up = false;
    uint32_t packet_limit = 0; // none, until the layer below has one
    bool limited = false;
    Unique<struct socket *, usrsctp_close> socket;
};

namespace {

constexpr uint16_t PORT = 5000;
constexpr uint32_t PPID_BINARY = 53;
constexpr uint32_t PATH_MTU = 1200;
constexpr uint32_t COMMON_HEADER_SIZE = 12; // of every SCTP packet
constexpr uint32_t BUFFER_SPACE = PROTO_MESSAGE_MAX;
// The most that the peer may have in flight to us. A full window's datagrams, counted with each one's own bookkeeping,
// must fit in the UDP socket's buffer (5 MiB) beside the acknowledgements, or a window sent while the connection's
// thread is busy overflows it, and with the acknowledgements lost too only the retransmission timer, backed off from a
// round trip that the same queue drew out, sends any of it again. It still holds two of the largest video messages, so
// that one waiting for a lost packet does not close it. Messages larger than half of it arrive in pieces.
constexpr uint32_t RECEIVE_WINDOW = 4 * 1024 * 1024;
constexpr int FINISH_TRIES = 200;
constexpr uint32_t FINISH_STEP_MS = 10;
constexpr uint32_t TIMER_STEP_MS = 10;

struct Setting {
    int (*set)(uint32_t value);
    uint32_t value;
};

constexpr Setting SETTINGS[] = {
    {usrsctp_sysctl_set_sctp_mbuf_threshold_count, 100},  {usrsctp_sysctl_set_sctp_add_more_threshold, 32},
    {usrsctp_sysctl_set_sctp_asoc_free_resc_limit, 50},   {usrsctp_sysctl_set_sctp_system_free_resc_limit, 500},
    {usrsctp_sysctl_set_sctp_sendspace, BUFFER_SPACE},    {usrsctp_sysctl_set_sctp_recvspace, RECEIVE_WINDOW},
    {usrsctp_sysctl_set_sctp_sack_freq_default, 1},       {usrsctp_sysctl_set_sctp_delayed_sack_time_default, 30},
    {usrsctp_sysctl_set_sctp_enable_sack_immediately, 1}, {usrsctp_sysctl_set_sctp_max_burst_default, 0},
    {usrsctp_sysctl_set_sctp_use_cwnd_based_maxburst, 0}, {usrsctp_sysctl_set_sctp_max_chunks_on_queue, 2048},
};

// The stack's timers may still name an association after its socket was closed, so every callback looks it up first.
struct Registry {
    RWLock lock;
    std::vector<const void *> associations;
    bool finished = false; // the entry lock's; the timer thread then ends
    Thread timers;
};

StaticLock lifetime_lock;
StaticLock entry_lock; // held for every call into the stack
Registry *registry;    // exists while the stack runs

// The stack is told the time that has really passed, however late the thread wakes.
void drive_timers(Registry &running)
{
    Sleeper sleeper;
    const TSQ_Time start = TSQ_GetTime();
    double handed_ms = 0;
    for (;;) {
        sleeper.sleep(TIMER_STEP_MS);
        std::lock_guard entry{entry_lock};
        if (running.finished)
            return;
        const auto step = static_cast<uint32_t>(ms_since(start) - handed_ms);
        handed_ms += step;
        usrsctp_handle_timers(step);
    }
}

template <typename Function>
void with_association(void *address, Function function)
{
    std::shared_lock lock{registry->lock};
    if (std::ranges::count(registry->associations, address))
        function(*static_cast<SctpAssociation *>(address));
}

int on_output(void *address, void *packet, size_t size, uint8_t, uint8_t)
{
    with_association(address, [&](SctpAssociation &association) {
        association.callbacks.on_packet({static_cast<uint8_t *>(packet), size}, association.callbacks.opaque);
    });
    return 0;
}

bool says_association_up(const void *data, size_t size)
{
    const auto *change = static_cast<const sctp_assoc_change *>(data);
    return size >= sizeof *change && change->sac_type == SCTP_ASSOC_CHANGE && change->sac_state == SCTP_COMM_UP;
}

int on_receive(struct socket *, sctp_sockstore, void *data, size_t size, sctp_rcvinfo info, int flags, void *address)
{
    const Unique<void *, free> owned{data};
    if (!data)
        return 1;

    with_association(address, [&](SctpAssociation &association) {
        if (flags & MSG_NOTIFICATION) {
            if (!association.listens && says_association_up(data, size))
                association.up = true;
        } else if (ntohl(info.rcv_ppid) == PPID_BINARY) {
            association.callbacks.on_data(info.rcv_sid, {static_cast<uint8_t *>(data), size}, flags & MSG_EOR,
                                          association.callbacks.opaque);
        }
    });
    return 1;
}

int finish()
{
    std::lock_guard entry{entry_lock};
    const int result = usrsctp_finish();
    registry->finished = result == 0;
    return result;
}

// The stack refuses to stop until its timers have freed the sockets that were closed last.
void sctpp_global_destroy()
{
    for (int tries = 1; const int result = finish(); tries++) {
        if (tries == FINISH_TRIES) {
            log_failure("usrsctp_finish", result);
            return;
        }
        TSQ_Sleep(FINISH_STEP_MS);
    }
    registry->timers.join();
    delete std::exchange(registry, nullptr);
}

// Nothing else is in the stack before it returns.
bool sctpp_global_init()
{
    registry = new Registry;
    usrsctp_init_nothreads(0, on_output, nullptr);
    for (const Setting &setting : SETTINGS)
        setting.set(setting.value);

    if (const int result = usrsctp_sysctl_set_sctp_ecn_enable(0); result != 0) {
        log_failure("usrsctp_sysctl_set_sctp_ecn_enable", result);
        sctpp_global_destroy();
        return false;
    }
    registry->timers = Thread{[&running = *registry] { drive_timers(running); }};
    return true;
}

bool enrol(SctpAssociation &association)
{
    std::lock_guard lifetime{lifetime_lock};
    if (!registry && !sctpp_global_init())
        return false;

    {
        std::lock_guard entry{entry_lock};
        usrsctp_register_address(&association);
    }
    std::lock_guard lock{registry->lock};
    registry->associations.push_back(&association);
    return true;
}

sockaddr_conn address_of(SctpAssociation &association)
{
    return {.sconn_family = AF_CONN, .sconn_port = htons(PORT), .sconn_addr = &association};
}

template <typename Value>
bool set_option(struct socket *socket, int level, int name, const Value &value)
{
    return usrsctp_setsockopt(socket, level, name, &value, sizeof value) == 0;
}

// For every path of the association: an address of the family without one.
sctp_paddrparams path_of(uint32_t packet_size)
{
    sctp_paddrparams path{};
    const sockaddr_conn any{.sconn_family = AF_CONN};
    memcpy(&path.spp_address, &any, sizeof any);
    path.spp_pathmtu = packet_size;
    path.spp_flags = SPP_PMTUD_DISABLE;
    return path;
}

bool set_options(struct socket *socket)
{
    const sctp_paddrparams path = path_of(PATH_MTU);

    sctp_initmsg streams{};
    streams.sinit_num_ostreams = 256;
    streams.sinit_max_instreams = 1024;

    return set_option(socket, SOL_SOCKET, SO_LINGER, linger{.l_onoff = 1, .l_linger = 0}) &&
           set_option(socket, IPPROTO_SCTP, SCTP_PEER_ADDR_PARAMS, path) &&
           set_option(socket, IPPROTO_SCTP, SCTP_ENABLE_STREAM_RESET,
                      sctp_assoc_value{SCTP_ALL_ASSOC, SCTP_ENABLE_RESET_STREAM_REQ}) &&
           set_option(socket, IPPROTO_SCTP, SCTP_NODELAY, 1) &&
           set_option(socket, IPPROTO_SCTP, SCTP_EVENT, sctp_event{SCTP_ALL_ASSOC, SCTP_ASSOC_CHANGE, true}) &&
           set_option(socket, IPPROTO_SCTP, SCTP_INITMSG, streams);
}

int32_t sctpp_bind(SctpAssociation &association)
{
    sockaddr_conn address = address_of(association);
    if (usrsctp_bind(association.socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return log_failure("usrsctp_bind", MORVEK_ERR_SCTP_BIND);
    if (association.listens && usrsctp_listen(association.socket, 1) != 0)
        return log_failure("usrsctp_listen", MORVEK_ERR_SCTP_BIND);
    return MORVEK_OK;
}

int32_t sctpp_socket_init(SctpAssociation &association)
{
    association.socket.reset(usrsctp_socket(AF_CONN, SOCK_STREAM, IPPROTO_SCTP, on_receive, nullptr, 0, &association));
    if (!association.socket)
        return log_failure("usrsctp_socket", MORVEK_ERR_SCTP_SETUP);
    if (usrsctp_set_non_blocking(association.socket, true) != 0)
        return log_failure("usrsctp_set_non_blocking", MORVEK_ERR_SCTP_SETUP);
    if (!set_options(association.socket))
        return log_failure("usrsctp_setsockopt", MORVEK_ERR_SCTP_SETUP);
    return sctpp_bind(association);
}

} // namespace

int32_t sctp_association_create(SctpAssociation **out, bool listen, const SctpCallbacks &callbacks)
{
    auto association = std::make_unique<SctpAssociation>();
    association->callbacks = callbacks;
    association->listens = listen;
    if (!enrol(*association))
        return MORVEK_ERR_SCTP_SETUP;

    Unique<SctpAssociation *, sctp_association_destroy> enrolled{association.release()};
    std::unique_lock entry{entry_lock};
    const int32_t code = sctpp_socket_init(*enrolled);
    entry.unlock();
    if (code == MORVEK_OK)
        *out = enrolled.release();
    return code;
}

void sctp_association_destroy(SctpAssociation *association)
{
    const std::unique_ptr<SctpAssociation> owned{association};
    std::unique_lock entry{entry_lock};
    if (association->socket)
        usrsctp_shutdown(association->socket, SHUT_RDWR);
    association->socket.reset();
    usrsctp_deregister_address(association);
    entry.unlock();

    std::lock_guard lifetime{lifetime_lock};
    std::unique_lock lock{registry->lock};
    std::erase(registry->associations, association);
    const bool last = registry->associations.empty();
    lock.unlock();
    if (last)
        sctpp_global_destroy();
}

void sctp_input(SctpAssociation &association, Bytes packet)
{
    std::lock_guard entry{entry_lock};
    usrsctp_conninput(&association, packet.data(), packet.size(), 0);
}

void sctp_limit_packets(SctpAssociation &association, uint32_t size)
{
    if (size < PATH_MTU)
        association.packet_limit = size;
}

bool sctp_open(SctpAssociation &association)
{
    std::lock_guard entry{entry_lock};
    if (association.listens && !association.up) {
        if (struct socket *accepted = usrsctp_accept(association.socket, nullptr, nullptr)) {
            usrsctp_set_non_blocking(accepted, true);
            association.socket.reset(accepted);
            association.up = true;
        }
    } else if (!association.listens && !std::exchange(association.connect_sent, true)) {
        sockaddr_conn address = address_of(association);
        usrsctp_connect(association.socket, reinterpret_cast<sockaddr *>(&address), sizeof address);
    }

    // The stack takes a path's MTU from its endpoint only when it begins an association, which then keeps its own.
    // Given to an association, the MTU leaves out the common header, which the stack adds.
    const bool up = association.up;
    const uint32_t limit = association.packet_limit - COMMON_HEADER_SIZE;
    if (up && association.packet_limit && !std::exchange(association.limited, true) &&
        !set_option(association.socket.get(), IPPROTO_SCTP, SCTP_PEER_ADDR_PARAMS, path_of(limit)))
        log_failure("usrsctp_setsockopt", MORVEK_ERR_SCTP_SETUP);
    return up;
}

bool sctp_send(SctpAssociation &association, uint16_t stream, Bytes message)
{
    sctp_sndinfo info{};
    info.snd_sid = stream;
    info.snd_flags = SCTP_EOR;
    info.snd_ppid = htonl(PPID_BINARY);
    std::lock_guard entry{entry_lock};
    return usrsctp_sendv(association.socket, message.data(), message.size(), nullptr, 0, &info, sizeof info,
                         SCTP_SENDV_SNDINFO, 0) == static_cast<ssize_t>(message.size());
}
