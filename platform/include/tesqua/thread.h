// Threads, locks, signals and a small pool. A failure of the system's thread calls ends the process.
// Time-outs are in milliseconds; a negative one waits for ever.
#pragma once

#include "tesqua/memory.h"
#include "tesqua/own.h"

#include <atomic>
#include <concepts>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

using TSQ_Atomic32 = std::atomic<int32_t>;
using TSQ_Atomic64 = std::atomic<int64_t>;

// The Add functions give the new value.
int32_t TSQ_Atomic32Add(TSQ_Atomic32 *word, int32_t delta);
int64_t TSQ_Atomic64Add(TSQ_Atomic64 *word, int64_t delta);
bool TSQ_Atomic32CAS(TSQ_Atomic32 *word, int32_t expected, int32_t desired);
int32_t TSQ_Atomic32Get(const TSQ_Atomic32 *word);
void TSQ_Atomic32Set(TSQ_Atomic32 *word, int32_t value);

// Recursive.
struct TSQ_Mutex;
TSQ_Mutex *TSQ_MutexCreate();
void TSQ_MutexDestroy(TSQ_Mutex **mutex);
void TSQ_MutexLock(TSQ_Mutex *mutex);
void TSQ_MutexUnlock(TSQ_Mutex *mutex);

struct TSQ_Cond;
TSQ_Cond *TSQ_CondCreate();
void TSQ_CondDestroy(TSQ_Cond **cond);
void TSQ_CondSignal(TSQ_Cond *cond);
// The mutex must be held exactly once. False on time-out.
bool TSQ_CondWait(TSQ_Cond *cond, TSQ_Mutex *mutex, int32_t timeout_ms);

// An auto-reset signal: one given before the wait is kept, several count as one.
struct TSQ_Waitable;
TSQ_Waitable *TSQ_WaitableCreate();
void TSQ_WaitableDestroy(TSQ_Waitable **waitable);
void TSQ_WaitableSignal(TSQ_Waitable *waitable);
bool TSQ_WaitableWait(TSQ_Waitable *waitable, int32_t timeout_ms);

// A non-recursive lock that needs no creation: the slot is a static word that starts at zero. At most 253 exist.
void TSQ_GlobalLock(TSQ_Atomic32 *slot);
void TSQ_GlobalUnlock(TSQ_Atomic32 *slot);

// Prefers writers and is recursive per thread, in any mix of reading and writing. A reader that asks to write lets go
// first, so it must read again what it had read, and it stays a writer until its last unlock. At most 255 exist.
struct TSQ_RWLock;
TSQ_RWLock *TSQ_RWLockCreate();
void TSQ_RWLockDestroy(TSQ_RWLock **lock);
void TSQ_RWLockReader(TSQ_RWLock *lock);
bool TSQ_RWLockTryReader(TSQ_RWLock *lock);
void TSQ_RWLockWriter(TSQ_RWLock *lock);
void TSQ_RWLockUnlock(TSQ_RWLock *lock);

struct TSQ_Thread;
using TSQ_ThreadFunc = void *(*)(void *opaque);
TSQ_Thread *TSQ_ThreadCreate(TSQ_ThreadFunc func, void *opaque);
// Joins, and gives the function's result.
void *TSQ_ThreadDestroy(TSQ_Thread **thread);

enum class TSQ_ThreadState {
    Done,
    Free,
    Running,
};

// Runs each job on a thread of its own. A job keeps its index, from 1 up, until it is detached. Any thread.
struct TSQ_ThreadPool;
using TSQ_JobFunc = void (*)(void *opaque);
TSQ_ThreadPool *TSQ_ThreadPoolCreate(uint32_t max_threads);
// Detaches every job and waits for those still running.
void TSQ_ThreadPoolDestroy(TSQ_ThreadPool **pool, TSQ_FreeFunc detach);
// Gives 0 when every index is taken.
uint32_t TSQ_ThreadPoolDispatch(TSQ_ThreadPool *pool, TSQ_JobFunc func, void *opaque);
TSQ_ThreadState TSQ_ThreadPoolPoll(TSQ_ThreadPool *pool, uint32_t index, void **opaque);
// Gives the job up: detach (may be null) gets its opaque pointer now, or on the job's thread when it ends.
void TSQ_ThreadPoolDetach(TSQ_ThreadPool *pool, uint32_t index, TSQ_FreeFunc detach);

// For std::lock_guard.
class Mutex {
public:
    void lock() { TSQ_MutexLock(mutex_); }
    void unlock() { TSQ_MutexUnlock(mutex_); }
    TSQ_Mutex *get() const { return mutex_; }

private:
    Unique<TSQ_Mutex *, TSQ_MutexDestroy> mutex_{TSQ_MutexCreate()};
};

// For std::lock_guard, as a static: it has nothing to construct or destroy.
class StaticLock {
public:
    void lock() { TSQ_GlobalLock(&slot_); }
    void unlock() { TSQ_GlobalUnlock(&slot_); }

private:
    TSQ_Atomic32 slot_{0};
};

// For std::shared_lock (reading) and std::lock_guard (writing).
class RWLock {
public:
    void lock() { TSQ_RWLockWriter(lock_); }
    void unlock() { TSQ_RWLockUnlock(lock_); }
    void lock_shared() { TSQ_RWLockReader(lock_); }
    bool try_lock_shared() { return TSQ_RWLockTryReader(lock_); }
    void unlock_shared() { TSQ_RWLockUnlock(lock_); }

private:
    Unique<TSQ_RWLock *, TSQ_RWLockDestroy> lock_{TSQ_RWLockCreate()};
};

class Cond {
public:
    void signal() { TSQ_CondSignal(cond_); }
    bool wait(Mutex &mutex, int32_t timeout_ms) { return TSQ_CondWait(cond_, mutex.get(), timeout_ms); }

private:
    Unique<TSQ_Cond *, TSQ_CondDestroy> cond_{TSQ_CondCreate()};
};

class Waitable {
public:
    void signal() { TSQ_WaitableSignal(waitable_); }
    bool wait(int32_t timeout_ms) { return TSQ_WaitableWait(waitable_, timeout_ms); }

private:
    Unique<TSQ_Waitable *, TSQ_WaitableDestroy> waitable_{TSQ_WaitableCreate()};
};

// Runs a callable at once; joins in join(), when assigned to, and when destroyed. Declare it after what it uses.
class Thread {
public:
    Thread() = default;

    template <std::invocable Body>
    explicit Thread(Body body) : thread_{TSQ_ThreadCreate(run<Body>, new Body(std::move(body)))}
    {
    }

    void join() { thread_.reset(); }
    bool joinable() const { return thread_.get() != nullptr; }

private:
    template <typename Body>
    static void *run(void *opaque)
    {
        std::unique_ptr<Body> body{static_cast<Body *>(opaque)};
        (*body)();
        return nullptr;
    }

    Unique<TSQ_Thread *, TSQ_ThreadDestroy> thread_;
};
