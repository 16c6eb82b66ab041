// The sending side of one QDP channel: keeps each segment until the peer has it, and decides what to send again. It has
// no lock, no clock and no socket. The plaintexts that it returns stay valid until QDP_RING_SLOTS more were pushed.
#pragma once

#include "transport/qdp/wire.h"

#include <memory>

// No more than this many segments are resent in one pass, and new ones are held back while this many are in trouble.
constexpr uint32_t QDP_RESEND_LIMIT = 100;

// When a segment counts as congested, and which share of the window must for the bit rate to fall.
struct QdpCongestionLevel {
    double multiplier;
    double addend_ms;
    double loss_threshold;
};

// Levels above the highest count as the highest.
const QdpCongestionLevel &qdp_congestion_level(uint32_t level);

struct QdpSendFigures {
    uint32_t window = 0; // segments from the first unacknowledged one on
    uint32_t congested = 0;
    uint32_t bytes_sent = 0; // like packets_sent, without retransmissions
    uint32_t packets_sent = 0;
    uint32_t fast_retransmits = 0;
    uint32_t slow_retransmits = 0;
};

// What is left of a message while it is being cut into segments.
struct QdpOutgoing {
    Bytes header;
    Bytes data;
    bool started = false;

    bool done() const { return header.empty() && data.empty(); }
};

struct QdpResends {
    std::array<Bytes, QDP_RESEND_LIMIT> plaintexts;
    size_t count = 0;
    bool more = false; // another pass would find more to send
};

class QdpSender {
public:
    bool has_room(uint64_t segments) const { return figures().window + segments <= QDP_RING_SLOTS; }
    bool has_sequences(uint64_t segments) const { return next_ + segments <= QDP_NO_SEQUENCE; }

    // Takes the message's next segment, for which there must be room. Returns the plaintext to send now, which is empty
    // when the segment has to wait for a pass: when the last pass found a hundred segments being resent or waiting. A
    // segment may thus overtake waiting ones, which the peer takes for a gap.
    Bytes push(uint8_t channel, QdpOutgoing &message, QdpTime now, QdpTime rtt);

    // Whether the peer can have all segments below this one, which it cannot claim to have beyond.
    bool was_sent_below(uint32_t sequence) const { return sequence <= sent_end_; }

    // The peer has this segment. The first time, returns how long that took.
    std::optional<QdpTime> acknowledge(uint32_t sequence, QdpTime now);

    // Returns whether that made room.
    bool acknowledge_below(uint32_t sequence);

    // The peer lacks segments below this one, which the next pass sends again once each. Returns whether any of them
    // has not been sent again yet.
    bool note_gap(uint32_t sequence);

    // The retransmission pass, which forgets the gaps noted before it.
    void collect(QdpTime now, QdpTime rtt, const QdpCongestionLevel &level, QdpResends &resends);

    QdpSendFigures figures() const;

private:
    struct Slot {
        QdpTime first_sent = 0;
        QdpTime last_sent = 0;
        QdpTime queued_rtt = 0;
        uint32_t retries = 0;
        uint16_t size = 0;
        bool filled = false;
        bool waiting = false;
        bool gap_resent = false;

        bool resent() const { return gap_resent || retries > 0; }
    };
    using Plaintext = std::array<uint8_t, QDP_PLAINTEXT_SIZE>;

    Bytes plaintext(uint32_t sequence) const;
    void note_first_send(uint32_t sequence, QdpTime now);
    bool take_if_due(uint32_t sequence, QdpTime now, QdpTime rtt);

    std::array<Slot, QDP_RING_SLOTS> slots_{};
    // Left untouched until it is used, so that a quiet channel takes no memory.
    std::unique_ptr<Plaintext[]> plaintexts_ = std::make_unique_for_overwrite<Plaintext[]>(QDP_RING_SLOTS);

    // acknowledged_ <= next_ <= acknowledged_ + QDP_RING_SLOTS; sent_end_ <= next_ is one past the highest sent.
    uint32_t acknowledged_ = 0;
    uint32_t sent_end_ = 0;
    uint32_t next_ = 0;
    uint32_t gap_ = 0;      // the highest that was noted since the last pass
    uint32_t troubled_ = 0; // being resent or waiting, as of the last pass
    QdpSendFigures figures_;
};
