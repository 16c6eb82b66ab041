// Two slots that carry pictures from a stream's decoder to its window. The decoder never waits: a picture that the
// window has not taken in time is replaced, so the window always gets the newest, and delay cannot build up.
//
// One decoder thread fills and one window thread takes. The queue's lock guards which slot is newest and which is
// held, never a picture, and is a leaf.
#pragma once

#include "client/frame.h"
#include "tesqua/thread.h"

#include <memory>

class FrameQueue {
public:
    // Decoder thread. Lends a slot to `decode`, which must leave it untouched unless it answers true.
    template <typename Decode>
    void fill(Decode decode)
    {
        const Claim claim = claim_slot();
        if (decode(*claim.slot) || claim.was_newest)
            publish(claim.slot);
    }

    // Window thread. Waits for a picture that it has not seen, and lends it to `draw`. False when none came.
    bool take(int32_t timeout_ms, FrameFunc draw, void *opaque);

private:
    struct Claim {
        DecodedFrame *slot;
        bool was_newest;
    };

    Claim claim_slot();
    void publish(DecodedFrame *slot);
    DecodedFrame *hold_newest(int32_t timeout_ms);

    const std::unique_ptr<DecodedFrame[]> slots_ = std::make_unique_for_overwrite<DecodedFrame[]>(2);
    Mutex lock_;
    Cond published_;
    DecodedFrame *newest_ = nullptr; // waits for the window
    DecodedFrame *held_ = nullptr;   // is being drawn
};
