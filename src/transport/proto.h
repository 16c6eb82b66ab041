// The peer connection: five channels of whole messages between a client and a host, whichever transport carries them.
//
// Any thread may write and ask for figures; each channel has one reader. The send mutex is innermost to every lock of
// the callers. Results are MORVEK_OK, MORVEK_WRN_TIMEOUT (nothing to read yet, or no room in the send window, in which
// case nothing was sent) or an error. Writes never wait.
#pragma once

#include "transport/control.h"
#include "transport/media_packet.h"
#include "transport/records.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

struct ProtoConnection;

// No transport carries a longer message.
constexpr size_t PROTO_MESSAGE_MAX = 10 * 1024 * 1024;

// First gives a QDP peer up to 5 s to acknowledge what was written. No other call may be under way.
void proto_destroy(ProtoConnection *connection);

struct ProtoDeleter {
    void operator()(ProtoConnection *connection) const { proto_destroy(connection); }
};
using Connection = std::unique_ptr<ProtoConnection, ProtoDeleter>;

// The row that a transport fills.
struct TransportOps {
    TransportKind kind;
    int32_t (*read)(void *context, ProtoChannel channel, std::span<uint8_t> buffer, size_t &length,
                    uint32_t timeout_ms);
    int32_t (*write)(void *context, ProtoChannel channel, std::span<const uint8_t> header,
                     std::span<const uint8_t> data, uint32_t timeout_ms);
    void (*destroy)(void *context);
};

// Takes over the context, which is a QdpContext when the kind is Qdp. The row must outlive the connection.
Connection proto_create(const TransportOps &ops, void *context);

TransportKind proto_kind(const ProtoConnection &connection);

// The next whole message of a channel, counted as received. MORVEK_ERR_BUFFER_TOO_SMALL when it does not fit.
int32_t proto_read(ProtoConnection &connection, ProtoChannel channel, std::span<uint8_t> buffer, size_t &length,
                   uint32_t timeout_ms);

// Sends header and data as one message, and counts it with the bits of the data (of the header, when it is alone).
int32_t proto_write(ProtoConnection &connection, ProtoChannel channel, std::span<const uint8_t> header,
                    std::span<const uint8_t> data);

// MORVEK_ERR_BUFFER_TOO_SMALL, and nothing is sent, for a payload above CONTROL_PAYLOAD_MAX.
int32_t proto_send_to_host(ProtoConnection &connection, const GuestMessage &message);
int32_t proto_send_to_guest(ProtoConnection &connection, const HostMessage &message);
int32_t proto_send_disconnect(ProtoConnection &connection, int32_t reason);

// One packet behind its audio header. A guest that asked for MP4 is sent its fragments with proto_write() instead.
int32_t proto_audio_write(ProtoConnection &connection, std::span<const uint8_t> data, AudioCodec codec,
                          uint32_t frames);

enum class ProtoSide {
    Sending,
    Receiving,
};

// In Mbit/s, renewed after every 61 messages.
float proto_channel_bitrate(ProtoConnection &connection, ProtoChannel channel, ProtoSide side = ProtoSide::Sending);

// Renews the transport's figures: congestion events only when sending, queued messages only when receiving, encode and
// decode latency never. Over SCTP all but the bit rate are 0.
void proto_metrics(ProtoConnection &connection, ProtoChannel channel, ProtoSide side, MorvekMetrics &metrics);

// The rest concerns QDP. Over SCTP these calls do nothing, and answer 0 or false unless they say otherwise.

// Whole messages that have arrived and were not read yet.
uint32_t proto_pending_messages(const ProtoConnection &connection, ProtoChannel channel);

// Whether so much is unacknowledged that a message of this size should be held back.
bool proto_send_congested(const ProtoConnection &connection, ProtoChannel channel, size_t size);

// The Mbit/s that the channel can carry; negative over SCTP. Each call is one round of the estimator: call it once for
// every frame.
float proto_bitrate_estimate(ProtoConnection &connection, ProtoChannel channel);
void proto_set_bitrate_bounds(ProtoConnection &connection, ProtoChannel channel, float minimum, float maximum);
void proto_set_congestion_level(ProtoConnection &connection, uint32_t level);

// How long ago the peer was last heard.
double proto_silence_ms(const ProtoConnection &connection);
