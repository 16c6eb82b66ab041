#include "core/status.h"
#include "operator.h"
#include "tesqua/text.h"
#include "tesqua/thread.h"
#include "transport/interfaces.h"
#include "transport/nat/servers.h"
#include "winsock_scope.h"

#include <gtest/gtest.h>

namespace {

constexpr int32_t PATIENCE_MS = 60'000;

TEST(NatServers, TheListFollowsTheBuiltInServerAndHoldsTen)
{
    const NatServer built_in{MORVEK_STUN_HOST, 3478, true};
    EXPECT_EQ(nat_parse_servers("a@3479,,b," MORVEK_STUN_HOST ",c@99999," MORVEK_STUN_HOST "@1", ForceRelay::Wan),
              (NatServers{{built_in, {"a", 3479}, {"b", 3478}, {MORVEK_STUN_HOST, 1}}, ForceRelay::Wan}));
    EXPECT_EQ(nat_parse_servers(MORVEK_STUN_HOST, ForceRelay::All), (NatServers{{built_in}, ForceRelay::Off}));
    EXPECT_EQ(nat_parse_servers("1,2,3,4,5,6,7,8,9,10,11", ForceRelay::Off).list.back().host, "9");
}

// Like a half of the SDK: its callbacks take the lock under which it calls the context.
struct Owner {
    Mutex mutex;
    Waitable entered;
    Waitable failed;
    MorvekGuest guest;
    int32_t code = 0;
    Nat nat = nat_create(PeerRole::Host, "", ForceRelay::Off);

    void listen()
    {
        const auto on_failed = [](const MorvekGuest &guest, int32_t code, void *opaque) {
            auto &owner = *static_cast<Owner *>(opaque);
            owner.entered.signal();
            std::lock_guard lock{owner.mutex};
            nat_guests(*owner.nat);
            owner.guest = guest;
            owner.code = code;
            owner.failed.signal();
        };
        nat_listen(*nat, {[](auto &, void *) {}, [](auto &, Connection, void *) {}, on_failed, this});
    }

    bool add(const char *id, TransportKind kind = TransportKind::Qdp)
    {
        return nat_add_attempt(*nat, id, kind, {}, {.state = GuestState::Waiting, .id = 7}, 1);
    }
};

TEST(Nat, AnAttemptIsListedOnceAndBeginsOnce)
{
    const WinsockScope winsock;
    Owner owner;
    owner.listen();
    EXPECT_TRUE(owner.add("a"));
    EXPECT_FALSE(owner.add("a"));
    EXPECT_FALSE(owner.add("b", TransportKind{3}));
    EXPECT_FALSE(nat_begin_p2p(*owner.nat, "b", 0, {}));
    EXPECT_TRUE(nat_begin_p2p(*owner.nat, "a", 0, {}));
    EXPECT_FALSE(nat_begin_p2p(*owner.nat, "a", 0, {}));
    EXPECT_EQ(nat_guests(*owner.nat).at(0).state, GuestState::Connecting);

    owner.listen();
    EXPECT_TRUE(nat_guests(*owner.nat).empty());
}

TEST(Nat, NoCallWaitsForACallbackThatWaitsForTheCaller)
{
    const WinsockScope winsock;
    Owner owner;
    owner.listen();
    {
        std::lock_guard lock{owner.mutex};
        owner.add("declined");
        nat_fail_attempt(*owner.nat, "declined", MORVEK_WRN_DECLINED);
        ASSERT_TRUE(owner.entered.wait(PATIENCE_MS));

        nat_stop(*owner.nat);
        owner.listen();
        EXPECT_TRUE(owner.add("next"));
        EXPECT_TRUE(nat_begin_p2p(*owner.nat, "next", 0, {}));
    }
    ASSERT_TRUE(owner.failed.wait(PATIENCE_MS));
    EXPECT_EQ(owner.code, MORVEK_WRN_DECLINED);
    EXPECT_STREQ(owner.guest.attempt_id, "declined");
    EXPECT_EQ(owner.guest.state, GuestState::Ended);
    EXPECT_EQ(owner.guest.id, 7u);
}

TEST(Interfaces, TheDefaultRouteLeavesByTheRigsInterface)
{
    const WinsockScope winsock;
    const auto best = nat_best_interface();
    ASSERT_EQ(best.size(), 1u);
    EXPECT_EQ(best[0].alias, "rig0");
    EXPECT_FALSE(best[0].wireless);
}

} // namespace
