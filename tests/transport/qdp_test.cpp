// Two ends of QDP on a network and a clock that the test turns by hand.
#include "core/status.h"
#include "patterns.h"
#include "tesqua/crypto.h"
#include "transport/qdp/protocol.h"
#include "transport/qdp/sender.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Record = std::vector<uint8_t>;

constexpr const char *KEY = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
constexpr ProtoChannel VIDEO = ProtoChannel::Video0;

// The size of a message that fills this many segments.
constexpr size_t filling(size_t segments)
{
    return segments * QDP_SEGMENT_SIZE - QDP_LENGTH_SIZE;
}

struct End {
    End(QdpTime &clock, PeerRole role) : clock{clock}
    {
        const auto send = [](Bytes record, void *end) -> int32_t {
            static_cast<End *>(end)->sent.emplace_back(record.begin(), record.end());
            return MORVEK_OK;
        };
        const auto now = [](void *end) { return static_cast<End *>(end)->clock; };
        EXPECT_EQ(qdp->init({send, now, this}, KEY, role, 1), MORVEK_OK);
    }

    int32_t write(const Record &message, ProtoChannel channel = VIDEO) { return qdp->write(channel, {}, message, 0); }

    // Empty when there is none.
    Record read(ProtoChannel channel = VIDEO)
    {
        size_t length = 0;
        const int32_t code = qdp->read(channel, buffer, length, 0);
        return {buffer.begin(), buffer.begin() + (code == MORVEK_OK ? length : 0)};
    }

    std::vector<Record> take_sent() { return std::exchange(sent, {}); }

    QdpTime &clock;
    std::unique_ptr<QdpProtocol> qdp = std::make_unique<QdpProtocol>();
    std::vector<Record> sent;
    Record buffer = Record(filling(QDP_RING_SLOTS));
};

class Qdp : public testing::Test {
protected:
    // Each millisecond carries what both ends have sent, after `network` has had its way with it.
    void run(int ms, const std::function<void(std::vector<Record> &)> &network = [](auto &) {})
    {
        for (; ms > 0; ms--) {
            clock += QDP_MS;
            for (auto [from, to] : {std::pair{&host, &client}, {&client, &host}}) {
                from->qdp->tick();
                std::vector<Record> records = from->take_sent();
                network(records);
                for (const Record &record : records)
                    to->qdp->receive(record);
            }
        }
    }

    static void lose_all(std::vector<Record> &records) { records.clear(); }

    QdpTime clock = 0;
    End host{clock, PeerRole::Host};
    End client{clock, PeerRole::Client};
};

TEST_F(Qdp, DeliversOnceAndInOrderThroughLossDuplicationAndReordering)
{
    std::minstd_rand random;
    const auto bad_network = [&](std::vector<Record> &records) {
        for (size_t i = 0, count = records.size(); i < count; i += 7)
            records.push_back(records[i]);
        std::erase_if(records, [&](const Record &) { return random() % 5 == 0; });
        std::ranges::shuffle(records, random);
    };

    // Enough to go round every ring twice.
    for (uint32_t round = 0; round < 5; round++) {
        constexpr size_t SIZES[] = {1, 1189, 1190, 2 * 1024 * 1024, 13};
        for (uint8_t channel = 0; channel < PROTO_CHANNEL_COUNT; channel++) {
            for (size_t size : SIZES)
                ASSERT_EQ(host.write(pattern(size, round + channel), ProtoChannel{channel}), MORVEK_OK);
        }
        for (int ms = 0; ms < 20'000 && !host.qdp->drained(); ms++)
            run(1, bad_network);

        for (uint8_t channel = 0; channel < PROTO_CHANNEL_COUNT; channel++) {
            EXPECT_EQ(client.qdp->pending_messages(ProtoChannel{channel}), std::size(SIZES));
            for (size_t size : SIZES)
                ASSERT_TRUE(client.read(ProtoChannel{channel}) == pattern(size, round + channel));
            EXPECT_TRUE(client.read(ProtoChannel{channel}).empty());
        }
    }
}

TEST(QdpReceiver, CountsASegmentThatItHoldsOrHasHandedOutAsADuplicate)
{
    const Record segment{0, 0, 0, 1, 'x'};
    Record buffer(1);
    size_t length = 0;
    QdpReceiver receiver;
    receiver.store(0, segment);
    receiver.store(2, segment);
    EXPECT_EQ(receiver.read(buffer, length), MORVEK_OK);

    for (uint32_t sequence : {0, 2})
        EXPECT_EQ(receiver.store(sequence, segment), QdpReceiver::Arrival::Duplicate);
    EXPECT_EQ(receiver.duplicates(), 2u);
    EXPECT_EQ(receiver.pending_messages(), 0u);
}

TEST_F(Qdp, CutsMessagesAtTheSegmentSize)
{
    for (auto [size, records] : {std::pair{0u, 0u}, {1189, 1}, {1190, 2}}) {
        EXPECT_EQ(host.write(pattern(size, 0)), MORVEK_OK);
        EXPECT_EQ(host.take_sent().size(), records);
    }
}

TEST_F(Qdp, AMessageOutlivesABufferThatIsTooSmall)
{
    host.write(pattern(3000, 0));
    run(1);
    Record small(2999);
    size_t length = 0;
    EXPECT_EQ(client.qdp->read(VIDEO, small, length, 0), MORVEK_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(client.read(), pattern(3000, 0));
}

TEST_F(Qdp, AGapIsFilledAtOnceAndALostTailAfterTheTimeout)
{
    host.write(pattern(filling(10), 0));
    host.sent.erase(host.sent.begin() + 2);
    run(2);
    EXPECT_EQ(client.read(), pattern(filling(10), 0));
    EXPECT_EQ(host.qdp->figures(VIDEO).fast_retransmits,
              3u); // with the two that are too close to it to be acknowledged

    run(100);
    host.write(pattern(5, 1));
    host.sent.clear();
    const int timeout_ms = static_cast<int>(2 * host.qdp->rtt() / QDP_MS) + 30;
    run(timeout_ms - 1);
    EXPECT_TRUE(client.read().empty());
    run(4);
    EXPECT_EQ(client.read(), pattern(5, 1));
    EXPECT_EQ(host.qdp->figures(VIDEO).slow_retransmits, 1u);
    EXPECT_EQ(host.qdp->figures(VIDEO).packets_sent, 11u);
}

TEST_F(Qdp, AFullWindowRefusesWholeMessagesAndASlowReaderLosesNone)
{
    ASSERT_EQ(host.write(pattern(filling(3999), 0)), MORVEK_OK);
    EXPECT_EQ(host.write(pattern(filling(2), 1)), MORVEK_WRN_TIMEOUT);
    run(50);
    ASSERT_EQ(host.write(pattern(filling(3000), 2)), MORVEK_OK);
    run(2000);
    EXPECT_FALSE(host.qdp->drained());

    EXPECT_TRUE(client.read() == pattern(filling(3999), 0));
    run(5000);
    EXPECT_TRUE(client.read() == pattern(filling(3000), 2));
}

TEST_F(Qdp, NewSegmentsWaitWhileAHundredAreBeingResent)
{
    host.write(pattern(filling(150), 0));
    run(240, lose_all);
    EXPECT_EQ(host.qdp->figures(VIDEO).slow_retransmits, 100u);

    host.write(pattern(filling(500), 1));
    EXPECT_TRUE(host.sent.empty());
    run(1000);
    EXPECT_TRUE(client.read() == pattern(filling(150), 0));
    EXPECT_TRUE(client.read() == pattern(filling(500), 1));
}

TEST_F(Qdp, ItsOwnRecordsAreRefusedOnceThePeerWasHeard)
{
    run(30);
    for (End *end : {&host, &client}) {
        end->write(pattern(5, 0));
        EXPECT_EQ(end->qdp->receive(end->sent.back()), MORVEK_ERR_QDP_INVALID);
        EXPECT_TRUE(end->read().empty());
    }
}

TEST_F(Qdp, APeerThatCountsFromOneIsStillHeard)
{
    End old_host{clock, PeerRole::Client};
    for (uint32_t i = 0; i < 2; i++) {
        old_host.write(pattern(5, i));
        EXPECT_EQ(client.qdp->receive(old_host.sent.back()), MORVEK_OK);
        EXPECT_EQ(client.read(), pattern(5, i));
    }
}

// The record sealed again under another counter, as only a holder of the key can.
Record resealed(const Record &record, uint64_t counter)
{
    std::array<uint8_t, 32> material;
    EXPECT_TRUE(TSQ_HexToBytes(KEY, material.data(), material.size()));
    const AesGcm aes{TSQ_AESGCMCreate(material.data())};
    const auto nonce = [&](const uint8_t *counter_bytes) {
        std::array<uint8_t, TSQ_AESGCM_NONCE_SIZE> nonce;
        std::copy_n(material.begin() + TSQ_AESGCM_KEY_SIZE, 4, nonce.begin());
        std::copy_n(counter_bytes, 8, nonce.begin() + 4);
        return nonce;
    };
    Record plain(record.size() - 29), sealed = record;
    EXPECT_TRUE(TSQ_AESGCMDecrypt(aes, nonce(&record[3]).data(), &record[29], plain.size(), &record[13], plain.data()));
    for (int i = 0; i < 8; i++)
        sealed[3 + i] = static_cast<uint8_t>(counter >> (56 - 8 * i));
    EXPECT_TRUE(TSQ_AESGCMEncrypt(aes, nonce(&sealed[3]).data(), plain.data(), plain.size(), &sealed[13], &sealed[29]));
    return sealed;
}

TEST_F(Qdp, ARecordBeyondTheHostsHalfIsRefusedAloneByEitherEnd)
{
    End old_host{clock, PeerRole::Client}; // counts from 1
    old_host.write(pattern(5, 0));
    for (uint64_t beyond : {uint64_t{1} << 48, ~uint64_t{0}})
        EXPECT_EQ(client.qdp->receive(resealed(old_host.sent.back(), beyond)), MORVEK_ERR_QDP_EXHAUSTED);
    for (uint32_t i = 1; i < 3; i++) {
        old_host.write(pattern(5, i));
        EXPECT_EQ(client.qdp->receive(old_host.sent.back()), MORVEK_OK);
    }
    EXPECT_EQ(client.qdp->receive(old_host.sent.front()), MORVEK_OK);
    for (uint32_t i = 0; i < 3; i++)
        EXPECT_EQ(client.read(), pattern(5, i));

    client.write(pattern(5, 3));
    EXPECT_EQ(host.qdp->receive(resealed(client.sent.back(), uint64_t{1} << 48)), MORVEK_ERR_QDP_EXHAUSTED);
    EXPECT_EQ(host.qdp->receive(client.sent.back()), MORVEK_OK);
    EXPECT_EQ(host.read(), pattern(5, 3));
}

TEST_F(Qdp, OnlySilenceEndsAConnection)
{
    run(61'000);
    run(59'900, lose_all);
    EXPECT_EQ(host.qdp->status(), MORVEK_OK);

    clock += 200 * QDP_MS;
    host.qdp->tick();
    EXPECT_EQ(host.write(pattern(1, 0)), MORVEK_ERR_PEER_SILENT);

    clock += 60'000 * QDP_MS;
    client.qdp->tick();
    size_t length = 0;
    EXPECT_EQ(client.qdp->read(VIDEO, client.buffer, length, 1000), MORVEK_ERR_PEER_LONG_SILENT);
}

TEST_F(Qdp, TheBitRateClimbsInStepsAndFallsWithCongestion)
{
    const auto after_rounds = [&](int rounds) {
        float estimate = 0;
        while (rounds-- > 0)
            estimate = host.qdp->qdp_bitrate_estimate(VIDEO);
        return estimate;
    };

    host.qdp->set_bitrate_bounds(VIDEO, 1, 20);
    for (float expected : {1.0f, 1.15f, 1.6f, 2.35f, 3.1f})
        EXPECT_NEAR(after_rounds(30), expected, 0.001);

    // A megabyte in a second: 8 Mbit/s have been seen to pass.
    host.write(pattern(1024 * 1024 - 6135, 0));
    run(1000);
    EXPECT_NEAR(after_rounds(30 * 30), 20, 0.001);

    host.write(pattern(filling(300), 0));
    run(200, lose_all);
    EXPECT_NEAR(after_rounds(60), 8 * 0.7, 0.01);
    EXPECT_NEAR(after_rounds(1), 8 * 0.7 * 0.7, 0.01);
    EXPECT_EQ(host.qdp->figures(VIDEO).congestion_events, 2u);
}

// One segment of its own.
Bytes push_segment(QdpSender &sender, QdpTime now)
{
    static const Record data = pattern(100, 0);
    QdpOutgoing message{.data = data};
    return sender.push(1, message, now, 100 * QDP_MS);
}

const QdpCongestionLevel &LEVEL = qdp_congestion_level(1);

TEST(QdpSender, HoldsNewSegmentsBackOnlyWhileTheLastPassFoundAHundredInTrouble)
{
    QdpSender sender;
    QdpResends resends;
    for (int i = 0; i < 100; i++)
        ASSERT_FALSE(push_segment(sender, 0).empty());
    sender.collect(2000 * QDP_MS, 100 * QDP_MS, LEVEL, resends);
    ASSERT_EQ(resends.count, 100u);

    for (int i = 0; i < 150; i++)
        EXPECT_TRUE(push_segment(sender, 2001 * QDP_MS).empty());
    sender.acknowledge_below(100);
    sender.collect(2002 * QDP_MS, 100 * QDP_MS, LEVEL, resends);
    EXPECT_EQ(resends.count, 100u);
    // Fifty still wait for the next pass, and a new segment need not.
    EXPECT_FALSE(push_segment(sender, 2003 * QDP_MS).empty());
}

TEST(QdpSender, AGapIsForTheNextPassAlone)
{
    QdpSender sender;
    QdpResends resends;
    for (int i = 0; i < 150; i++)
        ASSERT_FALSE(push_segment(sender, 0).empty());
    EXPECT_TRUE(sender.note_gap(150));
    sender.collect(1 * QDP_MS, 100 * QDP_MS, LEVEL, resends);
    EXPECT_EQ(resends.count, 100u);
    sender.acknowledge_below(100);
    sender.collect(2 * QDP_MS, 100 * QDP_MS, LEVEL, resends);
    EXPECT_EQ(resends.count, 0u);
    EXPECT_EQ(sender.figures().fast_retransmits, 100u);

    // The rest wait for their time-out, or another gap.
    EXPECT_FALSE(sender.note_gap(100));
    EXPECT_TRUE(sender.note_gap(150));
    sender.collect(3 * QDP_MS, 100 * QDP_MS, LEVEL, resends);
    EXPECT_EQ(resends.count, 50u);
    EXPECT_EQ(sender.figures().fast_retransmits, 150u);
}

} // namespace
