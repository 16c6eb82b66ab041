// Each slot has its own mutex, which a job does not hold while it runs. No thread holds two.
#include "tesqua/log.h"
#include "tesqua/thread.h"

#include <vector>

namespace {

struct PoolSlot {
    Mutex mutex;
    TSQ_ThreadState state = TSQ_ThreadState::Free;
    void *opaque = nullptr;
    bool detached = false;
    TSQ_FreeFunc detach = nullptr;
    Thread thread;
};

} // namespace

struct TSQ_ThreadPool {
    // Job n is in slot n - 1.
    std::vector<PoolSlot> slots;
};

namespace {

PoolSlot *find_slot(TSQ_ThreadPool *pool, uint32_t index)
{
    return index >= 1 && index <= pool->slots.size() ? &pool->slots[index - 1] : nullptr;
}

void free_slot(PoolSlot &slot)
{
    if (slot.detach)
        slot.detach(slot.opaque);
    slot.opaque = nullptr;
    slot.state = TSQ_ThreadState::Free;
}

void thread_pool_worker(PoolSlot &slot, TSQ_JobFunc func, void *opaque)
{
    func(opaque);

    std::lock_guard lock{slot.mutex};
    if (slot.detached)
        free_slot(slot);
    else
        slot.state = TSQ_ThreadState::Done;
}

} // namespace

TSQ_ThreadPool *TSQ_ThreadPoolCreate(uint32_t max_threads)
{
    return new TSQ_ThreadPool{std::vector<PoolSlot>(max_threads)};
}

void TSQ_ThreadPoolDestroy(TSQ_ThreadPool **pool, TSQ_FreeFunc detach)
{
    if (!*pool)
        return;

    for (uint32_t index = 1; PoolSlot *slot = find_slot(*pool, index); index++) {
        TSQ_ThreadPoolDetach(*pool, index, detach);
        slot->thread.join();
    }
    delete std::exchange(*pool, nullptr);
}

// The thread of every free slot is joined, not only that of the slot chosen: a slot that a burst of jobs once took
// would otherwise keep the handle of its ended thread for as long as later jobs find a free slot before it.
uint32_t TSQ_ThreadPoolDispatch(TSQ_ThreadPool *pool, TSQ_JobFunc func, void *opaque)
{
    uint32_t chosen = 0;
    for (uint32_t index = 1; PoolSlot *slot = find_slot(pool, index); index++) {
        std::lock_guard lock{slot->mutex};
        if (slot->state != TSQ_ThreadState::Free)
            continue;

        slot->thread.join();
        if (chosen)
            continue;
        slot->state = TSQ_ThreadState::Running;
        slot->opaque = opaque;
        slot->detached = false;
        slot->thread = Thread{[=] { thread_pool_worker(*slot, func, opaque); }};
        chosen = index;
    }

    if (!chosen)
        TSQ_Log(__func__, "Could not find available index");
    return chosen;
}

TSQ_ThreadState TSQ_ThreadPoolPoll(TSQ_ThreadPool *pool, uint32_t index, void **opaque)
{
    *opaque = nullptr;
    PoolSlot *slot = find_slot(pool, index);
    if (!slot)
        return TSQ_ThreadState::Free;

    std::lock_guard lock{slot->mutex};
    *opaque = slot->opaque;
    return slot->state;
}

void TSQ_ThreadPoolDetach(TSQ_ThreadPool *pool, uint32_t index, TSQ_FreeFunc detach)
{
    PoolSlot *slot = find_slot(pool, index);
    if (!slot)
        return;

    // A job that was given up before keeps the function it was given up with.
    std::lock_guard lock{slot->mutex};
    if (std::exchange(slot->detached, true))
        return;

    // A job that is done has left its function, and its thread ends without the lock.
    slot->detach = detach;
    if (slot->state == TSQ_ThreadState::Done) {
        free_slot(*slot);
        slot->thread.join();
    }
}
