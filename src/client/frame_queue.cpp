#include "client/frame_queue.h"

#include "tesqua/time.h"

#include <cmath>

FrameQueue::Claim FrameQueue::claim_slot()
{
    std::lock_guard guard{lock_};
    for (DecodedFrame *slot : {&slots_[0], &slots_[1]}) {
        if (slot != newest_ && slot != held_)
            return {slot, false};
    }
    return {std::exchange(newest_, nullptr), true};
}

void FrameQueue::publish(DecodedFrame *slot)
{
    std::lock_guard guard{lock_};
    newest_ = slot;
    published_.signal();
}

DecodedFrame *FrameQueue::hold_newest(int32_t timeout_ms)
{
    const TSQ_Time start = TSQ_GetTime();
    std::lock_guard guard{lock_};
    for (double left = timeout_ms; !newest_ && left > 0; left = timeout_ms - ms_since(start))
        published_.wait(lock_, static_cast<int32_t>(std::ceil(left)));
    held_ = std::exchange(newest_, nullptr);
    return held_;
}

bool FrameQueue::take(int32_t timeout_ms, FrameFunc draw, void *opaque)
{
    const DecodedFrame *frame = hold_newest(timeout_ms);
    if (!frame)
        return false;
    draw(*frame, opaque);

    std::lock_guard guard{lock_};
    held_ = nullptr;
    return true;
}
