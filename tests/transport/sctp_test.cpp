// Two associations of the SCTP stack in one process, over a link of the test's own that can lose what a side sends or
// hold a side inside the stack while it sends.
#include "tesqua/bytes.h"
#include "tesqua/thread.h"
#include "tesqua/time.h"
#include "transport/sctp/stack.h"

#include <gtest/gtest.h>

#include <deque>
#include <string_view>

namespace {

constexpr size_t HOST = 0, CLIENT = 1;
constexpr uint32_t PATIENCE_MS = 60'000;
// Well beyond a first retransmission timeout (3 s before any round trip is measured), so that one comes due in a hold.
constexpr uint32_t HOLD_MS = 8'000;
constexpr size_t COMMON_HEADER_SIZE = 12;
constexpr size_t CHUNK_HEADER_SIZE = 4;
constexpr uint8_t CHUNK_DATA = 0;

bool carries_data(Bytes packet)
{
    ByteReader in{packet};
    in.skip(COMMON_HEADER_SIZE);
    while (in.ok() && in.remaining() >= CHUNK_HEADER_SIZE) {
        const uint8_t type = in.u8();
        in.skip(1);
        const uint16_t length = in.u16be();
        if (type == CHUNK_DATA)
            return true;
        if (length < CHUNK_HEADER_SIZE)
            return false;
        in.skip(((length + 3u) & ~3u) - CHUNK_HEADER_SIZE);
    }
    return false;
}

struct Link;

struct Side {
    Link *link;
    size_t index;
    Unique<SctpAssociation *, sctp_association_destroy> association;
};

// Packets are handed over on the link's own thread, as a connection's thread hands over what it receives.
struct Link {
    Link();
    ~Link();

    bool send(size_t from, std::string_view text) { return sctp_send(*sides[from].association, 0, bytes_of(text)); }

    // Waits until the condition holds, with the mutex held.
    template <typename Condition>
    bool wait_until(Condition condition, uint32_t timeout_ms = PATIENCE_MS)
    {
        const TSQ_Time start = TSQ_GetTime();
        std::unique_lock lock{mutex};
        while (!condition()) {
            const double left = timeout_ms - ms_since(start);
            if (left <= 0)
                return false;
            changed.wait(mutex, static_cast<int32_t>(left) + 1);
        }
        return true;
    }

    Mutex mutex;
    Cond changed;
    std::deque<std::pair<size_t, std::vector<uint8_t>>> in_transit; // with the side that is to take each
    std::array<bool, 2> up{};
    std::array<bool, 2> lose{};      // what the side sends
    std::array<bool, 2> hold_next{}; // the side's next packet waits in the stack
    bool holding = false;
    std::array<int, 2> data_packets{};
    int data_packets_while_holding = 0;
    bool stopping = false;

    std::array<Side, 2> sides{Side{this, HOST}, Side{this, CLIENT}};
    Thread pump;
};

void on_packet(Bytes packet, void *opaque)
{
    const Side &side = *static_cast<Side *>(opaque);
    Link &link = *side.link;
    std::unique_lock lock{link.mutex};
    if (carries_data(packet)) {
        link.data_packets[side.index]++;
        link.data_packets_while_holding += link.holding;
        link.changed.signal();
    }
    if (std::exchange(link.hold_next[side.index], false)) {
        link.holding = true;
        const TSQ_Time start = TSQ_GetTime();
        for (const int before = link.data_packets_while_holding;
             link.data_packets_while_holding == before && ms_since(start) < HOLD_MS;)
            link.changed.wait(link.mutex, static_cast<int32_t>(HOLD_MS - ms_since(start)) + 1);
        link.holding = false;
    }
    if (!link.lose[side.index])
        link.in_transit.emplace_back(1 - side.index, std::vector<uint8_t>(packet.begin(), packet.end()));
    link.changed.signal();
}

void on_data(uint16_t, Bytes, bool, void *) {}

void run_pump(Link &link)
{
    for (;;) {
        for (Side &side : link.sides) {
            const bool up = sctp_open(*side.association);
            std::lock_guard lock{link.mutex};
            link.up[side.index] = up;
        }
        std::unique_lock lock{link.mutex};
        if (link.stopping)
            return;
        if (link.in_transit.empty())
            link.changed.wait(link.mutex, 10);
        if (link.in_transit.empty())
            continue;
        auto [to, packet] = std::move(link.in_transit.front());
        link.in_transit.pop_front();
        lock.unlock();
        sctp_input(*link.sides[to].association, packet);
    }
}

Link::Link()
{
    for (Side &side : sides) {
        const SctpCallbacks callbacks{on_packet, on_data, &side};
        EXPECT_EQ(sctp_association_create(side.association.put(), side.index == CLIENT, callbacks), 0);
    }
    pump = Thread{[this] { run_pump(*this); }};
    EXPECT_TRUE(wait_until([&] { return up[HOST] && up[CLIENT]; }));
}

Link::~Link()
{
    {
        std::lock_guard lock{mutex};
        stopping = true;
        changed.signal();
    }
    pump.join();
}

// The stack miscounts its running timers when one comes due while another thread restarts it, and can then leave data
// outstanding with none, so a timer that comes due while a call is inside the stack waits for that call.
TEST(SctpStack, ATimerThatComesDueWaitsForTheCallInsideTheStack)
{
    Link link;
    {
        std::lock_guard lock{link.mutex};
        link.lose[HOST] = true;
    }
    ASSERT_TRUE(link.send(HOST, "lost"));

    {
        std::lock_guard lock{link.mutex};
        link.hold_next[CLIENT] = true;
    }
    EXPECT_TRUE(link.send(CLIENT, "held"));
    {
        std::lock_guard lock{link.mutex};
        EXPECT_EQ(link.data_packets_while_holding, 0) << "a timer ran while the client was inside the stack";
    }
    EXPECT_TRUE(link.wait_until([&] { return link.data_packets[HOST] > 1; })) << "the lost message was not sent again";
}

} // namespace
