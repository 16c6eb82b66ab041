// The system's slim lock is neither recursive nor fair to writers. Recursion is counted per thread, in a table indexed
// by the lock's slot. A waiting writer holds the gate, at which new readers sleep; the gate is taken before the lock.
#include "tesqua/thread.h"
#include "tesqua/win32.h"

struct TSQ_RWLock {
    uint32_t slot;
    SRWLOCK lock = SRWLOCK_INIT;
    SRWLOCK gate = SRWLOCK_INIT;
    TSQ_Atomic32 writers_waiting{0};
};

namespace {

constexpr uint32_t RWLOCK_SLOTS = 255;

struct Hold {
    uint16_t count;
    bool writing;
};

std::atomic<bool> rwlock_slot_table[RWLOCK_SLOTS];
thread_local Hold holds[RWLOCK_SLOTS];

uint32_t thread_rwlock_index()
{
    for (uint32_t slot = 0; slot < RWLOCK_SLOTS; slot++) {
        if (!rwlock_slot_table[slot].exchange(true))
            return slot;
    }
    TSQ_LogFatal(__func__, "Could not find a free rwlock slot, maximum is %u", RWLOCK_SLOTS);
}

void let_writers_pass(TSQ_RWLock *lock)
{
    while (lock->writers_waiting > 0) {
        AcquireSRWLockShared(&lock->gate);
        ReleaseSRWLockShared(&lock->gate);
        SwitchToThread();
    }
}

} // namespace

TSQ_RWLock *TSQ_RWLockCreate()
{
    return new TSQ_RWLock{thread_rwlock_index()};
}

void TSQ_RWLockDestroy(TSQ_RWLock **lock)
{
    if (!*lock)
        return;

    holds[(*lock)->slot] = {};
    rwlock_slot_table[(*lock)->slot] = false;
    delete std::exchange(*lock, nullptr);
}

void TSQ_RWLockReader(TSQ_RWLock *lock)
{
    if (holds[lock->slot].count++ == 0) {
        let_writers_pass(lock);
        AcquireSRWLockShared(&lock->lock);
    }
}

bool TSQ_RWLockTryReader(TSQ_RWLock *lock)
{
    Hold &hold = holds[lock->slot];
    if (hold.count == 0) {
        let_writers_pass(lock);
        if (!TryAcquireSRWLockShared(&lock->lock))
            return false;
    }
    hold.count++;
    return true;
}

void TSQ_RWLockWriter(TSQ_RWLock *lock)
{
    Hold &hold = holds[lock->slot];
    if (!hold.writing) {
        if (hold.count > 0)
            ReleaseSRWLockShared(&lock->lock);

        lock->writers_waiting++;
        AcquireSRWLockExclusive(&lock->gate);
        AcquireSRWLockExclusive(&lock->lock);
        lock->writers_waiting--;
        ReleaseSRWLockExclusive(&lock->gate);
        hold.writing = true;
    }
    hold.count++;
}

void TSQ_RWLockUnlock(TSQ_RWLock *lock)
{
    Hold &hold = holds[lock->slot];
    if (--hold.count > 0)
        return;

    if (std::exchange(hold.writing, false))
        ReleaseSRWLockExclusive(&lock->lock);
    else
        ReleaseSRWLockShared(&lock->lock);
}
