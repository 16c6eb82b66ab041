// Real connections over loopback.
// Hooks: schannel
#include "core/status.h"
#include "tesqua/time.h"
#include "transport/nat.h"
#include "transport/qdp/qdp.h"
#include "transport/sctp/sctpp.h"
#include "winsock_scope.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t PATIENCE_MS = 60'000;
constexpr ProtoChannel AUDIO = ProtoChannel::Audio;

struct Pair {
    explicit Pair(TransportKind kind)
    {
        PeerLink host_link{.role = PeerRole::Host}, client_link{.role = PeerRole::Client};
        EXPECT_EQ(nat_socket_open(host_link.socket, 0), MORVEK_OK);
        EXPECT_EQ(nat_socket_open(client_link.socket, 0), MORVEK_OK);
        host_link.path.peer = {*ip_parse("::1"), udp_local_port(client_link.socket)};
        client_link.path.peer = {*ip_parse("::1"), udp_local_port(host_link.socket)};

        const NatIdentity offerer = nat_make_identity(kind), answerer = nat_make_identity(kind);
        if (kind == TransportKind::Qdp) {
            EXPECT_EQ(qdp_create(host, std::move(host_link), answerer.creds.fingerprint, 1), MORVEK_OK);
            EXPECT_EQ(qdp_create(client, std::move(client_link), answerer.creds.fingerprint, 1), MORVEK_OK);
        } else {
            EXPECT_EQ(sctpp_create(host, std::move(host_link), answerer.cert.get(), offerer.creds.fingerprint), 0);
            EXPECT_EQ(sctpp_create(client, std::move(client_link), offerer.cert.get(), answerer.creds.fingerprint), 0);
        }
    }

    Bytes read(ProtoChannel channel)
    {
        size_t length = 0;
        EXPECT_EQ(proto_read(*client, channel, buffer, length, PATIENCE_MS), MORVEK_OK);
        return Bytes{buffer}.first(length);
    }

    WinsockScope winsock;
    Connection host;
    Connection client;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(CONTROL_MESSAGE_MAX);
};

class Proto : public testing::TestWithParam<TransportKind> {};

TEST_P(Proto, TheLongestTextFitsAndALongerOneIsNotSent)
{
    Pair pair{GetParam()};
    const std::string too_long(CONTROL_PAYLOAD_MAX, 'x');
    const char *longest = too_long.c_str() + 1;
    EXPECT_EQ(proto_send_to_guest(*pair.host, UserDataMessage{.text = too_long.c_str()}), MORVEK_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(proto_send_to_guest(*pair.host, UserDataMessage{.text = longest}), MORVEK_OK);

    const auto message = host_message_parse(pair.read(ProtoChannel::Control));
    EXPECT_EQ(strcmp(std::get<UserDataMessage>(message.value()).text, longest), 0);
}

TEST_P(Proto, TheRateIsRenewedByThe61stMessage)
{
    Pair pair{GetParam()};
    const std::vector<uint8_t> sound(100, 7);
    for (int i = 0; i < 61; i++) {
        EXPECT_EQ(proto_channel_bitrate(*pair.host, AUDIO), 0);
        ASSERT_EQ(proto_audio_write(*pair.host, sound, AudioCodec::Opus, 960), MORVEK_OK);
        ASSERT_TRUE(std::ranges::equal(audio_packet_parse(pair.read(AUDIO)).value().data, sound));
    }

    MorvekMetrics sent{.encode_latency = 4}, received{.congestion_events = 9};
    proto_metrics(*pair.host, AUDIO, ProtoSide::Sending, sent);
    proto_metrics(*pair.client, AUDIO, ProtoSide::Receiving, received);
    EXPECT_GT(sent.bitrate, 0);
    EXPECT_GT(received.bitrate, 0);
    EXPECT_EQ(sent.packets_sent, GetParam() == TransportKind::Qdp ? 61u : 0u);
    EXPECT_EQ(sent.encode_latency, 4);
    EXPECT_EQ(received.congestion_events, 9u);
}

INSTANTIATE_TEST_SUITE_P(, Proto, testing::Values(TransportKind::Qdp, TransportKind::Sctp));

TEST(ProtoQdp, ClosingFirstDeliversWhatWasWritten)
{
    Pair pair{TransportKind::Qdp};
    const std::vector<uint8_t> frame(500'000);
    proto_write(*pair.host, AUDIO, {}, frame);
    proto_write(*pair.host, AUDIO, {}, frame);
    pair.host.reset();
    EXPECT_EQ(proto_pending_messages(*pair.client, AUDIO), 2u);
}

TEST(ProtoQdp, AFasterChannelMayQueueMore)
{
    Pair pair{TransportKind::Qdp};
    for (auto [mbps, segments] : {std::pair{19.f, 1500u}, {20.f, 2500u}, {30.f, 4000u}}) {
        proto_set_bitrate_bounds(*pair.host, AUDIO, 2, mbps);
        EXPECT_FALSE(proto_send_congested(*pair.host, AUDIO, segments * QDP_SEGMENT_SIZE));
        EXPECT_TRUE(proto_send_congested(*pair.host, AUDIO, (segments + 1) * QDP_SEGMENT_SIZE));
    }
}

TEST(ProtoSctp, AReaderThatFallsBehindIsToldRatherThanRobbed)
{
    // Too many messages, and too many bytes in far fewer messages.
    for (auto [size, count] : {std::pair{6, 1001}, {1024 * 1024, 65}}) {
        Pair pair{TransportKind::Sctp};
        const std::vector<uint8_t> unread(size);
        size_t length = 0;
        int32_t code = MORVEK_WRN_TIMEOUT;
        for (const TSQ_Time start = TSQ_GetTime(); code == MORVEK_WRN_TIMEOUT && ms_since(start) < 3 * PATIENCE_MS;) {
            while (count > 0 && proto_write(*pair.host, AUDIO, {}, unread) == MORVEK_OK)
                count--;
            code = proto_read(*pair.client, ProtoChannel::Control, pair.buffer, length, 20);
        }
        EXPECT_EQ(code, MORVEK_ERR_SCTP_OVERFLOW) << size;
    }
}

} // namespace
