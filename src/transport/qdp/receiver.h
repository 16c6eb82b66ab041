// The receiving side of one QDP channel: puts segments in order and hands out whole messages. It has no lock.
#pragma once

#include "transport/qdp/wire.h"

#include <memory>

class QdpReceiver {
public:
    enum class Arrival {
        Stored,
        StoredAfterGap, // far enough ahead that those before it were lost rather than overtaken
        Duplicate,
        NoRoom, // its slot still holds an unread segment
    };

    Arrival store(uint32_t sequence, Bytes payload);

    // MORVEK_OK with the next message, MORVEK_WRN_TIMEOUT when it is not all there, or MORVEK_ERR_BUFFER_TOO_SMALL,
    // which leaves it in place. A message whose segments don't add up to its stated length is skipped.
    int32_t read(MutableBytes buffer, size_t &length);

    uint32_t expected() const { return contiguous_; }
    uint32_t pending_messages() const { return pending_; }
    uint32_t duplicates() const { return duplicates_; }

    // Whether read() has a message to hand out or to skip.
    bool readable() const { return read_ != complete_; }

private:
    struct Slot {
        uint16_t size = 0;
        bool filled = false;
    };
    using Payload = std::array<uint8_t, QDP_SEGMENT_SIZE>;

    // What the first segment of a message says. One that says nothing possible is a message of no bytes by itself.
    struct Extent {
        uint32_t size = 0;
        uint32_t segments = 1;
    };

    Bytes payload(uint32_t sequence) const;
    Extent extent(uint32_t first) const;
    bool adds_up(uint32_t first, const Extent &message) const;
    void release(uint32_t segments);

    std::array<Slot, QDP_RING_SLOTS> slots_{};
    // Left untouched until it is used, so that a quiet channel takes no memory.
    std::unique_ptr<Payload[]> payloads_ = std::make_unique_for_overwrite<Payload[]>(QDP_RING_SLOTS);

    // read_ <= complete_ <= contiguous_ <= read_ + QDP_RING_SLOTS
    uint32_t read_ = 0;
    uint32_t complete_ = 0; // the start of the first message that is not all there
    uint32_t contiguous_ = 0;
    uint32_t pending_ = 0;
    uint32_t duplicates_ = 0;
};
