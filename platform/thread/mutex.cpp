// Mutexes, conditions, the waitable made of the two, and the global locks.
#include "tesqua/thread.h"
#include "tesqua/win32.h"

struct TSQ_Mutex {
    CRITICAL_SECTION section;
};

struct TSQ_Cond {
    CONDITION_VARIABLE variable = CONDITION_VARIABLE_INIT;
};

struct TSQ_Waitable {
    Mutex mutex;
    Cond cond;
    bool signalled = false;
};

namespace {

constexpr int32_t GLOBAL_LOCK_COUNT = 255;

// A slot holds one of these until it holds its index into the table.
constexpr int32_t SLOT_UNNUMBERED = 0;
constexpr int32_t SLOT_BEING_NUMBERED = 1;

SRWLOCK global_lock_table[GLOBAL_LOCK_COUNT];
TSQ_Atomic32 last_global_lock{SLOT_BEING_NUMBERED};

} // namespace

TSQ_Mutex *TSQ_MutexCreate()
{
    auto *mutex = new TSQ_Mutex;
    InitializeCriticalSection(&mutex->section);
    return mutex;
}

void TSQ_MutexDestroy(TSQ_Mutex **mutex)
{
    if (*mutex)
        DeleteCriticalSection(&(*mutex)->section);
    delete std::exchange(*mutex, nullptr);
}

void TSQ_MutexLock(TSQ_Mutex *mutex)
{
    EnterCriticalSection(&mutex->section);
}

void TSQ_MutexUnlock(TSQ_Mutex *mutex)
{
    LeaveCriticalSection(&mutex->section);
}

TSQ_Cond *TSQ_CondCreate()
{
    return new TSQ_Cond;
}

void TSQ_CondDestroy(TSQ_Cond **cond)
{
    delete std::exchange(*cond, nullptr);
}

void TSQ_CondSignal(TSQ_Cond *cond)
{
    WakeConditionVariable(&cond->variable);
}

bool TSQ_CondWait(TSQ_Cond *cond, TSQ_Mutex *mutex, int32_t timeout_ms)
{
    if (SleepConditionVariableCS(&cond->variable, &mutex->section, timeout_ms < 0 ? INFINITE : timeout_ms))
        return true;
    if (GetLastError() != ERROR_TIMEOUT)
        TSQ_LogFatal(__func__, "'SleepConditionVariableCS' failed with error 0x%lX", GetLastError());
    return false;
}

TSQ_Waitable *TSQ_WaitableCreate()
{
    return new TSQ_Waitable;
}

void TSQ_WaitableDestroy(TSQ_Waitable **waitable)
{
    delete std::exchange(*waitable, nullptr);
}

void TSQ_WaitableSignal(TSQ_Waitable *waitable)
{
    std::lock_guard lock{waitable->mutex};
    if (!std::exchange(waitable->signalled, true))
        waitable->cond.signal();
}

bool TSQ_WaitableWait(TSQ_Waitable *waitable, int32_t timeout_ms)
{
    std::lock_guard lock{waitable->mutex};

    // Only a wait without limit outlasts a spurious wake-up: its caller expects no false.
    while (!waitable->signalled && timeout_ms < 0)
        waitable->cond.wait(waitable->mutex, timeout_ms);
    if (!waitable->signalled && timeout_ms > 0)
        waitable->cond.wait(waitable->mutex, timeout_ms);

    return std::exchange(waitable->signalled, false);
}

void TSQ_GlobalLock(TSQ_Atomic32 *slot)
{
    if (TSQ_Atomic32CAS(slot, SLOT_UNNUMBERED, SLOT_BEING_NUMBERED)) {
        int32_t index = ++last_global_lock;
        if (index >= GLOBAL_LOCK_COUNT)
            TSQ_LogFatal(__func__, "Global lock index of %u exceeded", GLOBAL_LOCK_COUNT);
        *slot = index;
    }
    while (*slot == SLOT_BEING_NUMBERED)
        SwitchToThread();

    AcquireSRWLockExclusive(&global_lock_table[*slot]);
}

void TSQ_GlobalUnlock(TSQ_Atomic32 *slot)
{
    ReleaseSRWLockExclusive(&global_lock_table[*slot]);
}
