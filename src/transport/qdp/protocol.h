// One end of a QDP connection without its socket, clock and thread, which come through a QdpLink.
//
// One thread, the connection's own, calls receive() and tick(). Each channel has one writer and one reader at a time,
// and any thread may ask for figures. Every channel has a send and a receive mutex; no two are ever held together, and
// none while a record is sealed or sent.
#pragma once

#include "tesqua/thread.h"
#include "transport/qdp/bitrate.h"
#include "transport/qdp/cipher.h"
#include "transport/qdp/receiver.h"
#include "transport/qdp/sender.h"

#include <atomic>

// Called on the connection's thread and on the writers'.
struct QdpLink {
    int32_t (*send)(Bytes record, void *opaque);
    QdpTime (*now)(void *opaque);
    void *opaque;
};

struct QdpChannelFigures : QdpSendFigures {
    uint32_t congestion_events = 0;
    float maximum_bitrate = 0;
};

// Lets a failure that repeats with every datagram into the log once every two seconds.
class QdpFailureLog {
public:
    void report(const char *function, int32_t code, QdpTime now, int line = __builtin_LINE());

private:
    std::atomic<QdpTime> quiet_until_ = 0;
};

class QdpProtocol {
public:
    int32_t init(const QdpLink &link, const char *key, PeerRole role, uint32_t congestion_level);

    // One datagram from the network. The result says why it was dropped, if it was.
    int32_t receive(Bytes record);

    // Keeps the path alive, retransmits and watches for silence. Returns how soon it must be called again.
    QdpTime tick();

    int32_t write(ProtoChannel channel, Bytes header, Bytes data, uint32_t timeout_ms);
    int32_t read(ProtoChannel channel, MutableBytes buffer, size_t &length, uint32_t timeout_ms);

    // The first code stays, and every read and write returns it.
    void end(int32_t code);
    int32_t status() const { return status_; }

    // Whether the peer has all that was written, and has been told about all that arrived.
    bool drained();

    QdpTime rtt() const { return rtt_; }
    QdpTime silence() const { return now() - last_received_; }
    QdpChannelFigures figures(ProtoChannel channel);
    uint32_t pending_messages(ProtoChannel channel);

    float qdp_bitrate_estimate(ProtoChannel channel);
    void set_bitrate_bounds(ProtoChannel channel, float minimum, float maximum);
    void set_congestion_level(uint32_t level) { congestion_level_ = level; }

private:
    struct Outbound {
        Mutex mutex;
        Cond room;
        QdpSender sender;
        QdpBitrate bitrate;
    };

    struct Inbound {
        Mutex mutex;
        Cond arrived;
        QdpReceiver receiver;
    };

    QdpTime now() const { return link_.now(link_.opaque); }
    Outbound &outbound(ProtoChannel channel) { return outbound_[static_cast<size_t>(channel)]; }
    Inbound &inbound(ProtoChannel channel) { return inbound_[static_cast<size_t>(channel)]; }

    bool wait(Cond &cond, Mutex &mutex, QdpTime deadline) const;
    void qdp_write_packet(size_t lane, Bytes plaintext);
    void send_ack(const QdpHeader &header);
    void qdp_receive_data(const QdpPacket &packet);
    int32_t receive_ack(const QdpPacket &packet);
    bool qdp_retransmit(Outbound &channel);

    QdpLink link_{};
    QdpCipher cipher_;
    std::array<Outbound, PROTO_CHANNEL_COUNT> outbound_;
    std::array<Inbound, PROTO_CHANNEL_COUNT> inbound_;
    QdpFailureLog send_failures_;

    std::atomic<int32_t> status_ = 0;
    std::atomic<uint32_t> congestion_level_ = 0;
    std::atomic<QdpTime> rtt_ = 100 * QDP_MS;
    std::atomic<QdpTime> last_received_ = 0;
    std::atomic<bool> ack_owed_ = false;

    // The connection's thread only.
    QdpPositions expected_{};
    QdpTime last_ack_ = 0;
    QdpTime last_pass_ = 0;
    bool gap_noted_ = false;
    bool pass_unfinished_ = false;
};
