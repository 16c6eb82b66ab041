#include "tesqua/time.h"

#include "tesqua/win32.h"

#include <mmsystem.h>

namespace {

constexpr int64_t TIMER_UNITS_PER_MS = 10'000;

constexpr int64_t UNITS_PER_SECOND = 10'000'000; // Of 100 ns.

int64_t ticks_per_second()
{
    static const int64_t frequency = [] {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return frequency.QuadPart;
    }();
    return frequency;
}

double ticks_per_ms()
{
    return static_cast<double>(ticks_per_second()) / 1000.0;
}

UniqueHandle time_create_timer()
{
    UniqueHandle timer{CreateWaitableTimerW(nullptr, TRUE, nullptr)};
    if (!timer)
        TSQ_Log(__func__, "'CreateWaitableTimer' faled with error 0x%lX", GetLastError());
    return timer;
}

} // namespace

TSQ_Time TSQ_GetTime()
{
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

double TSQ_TimeDiff(TSQ_Time begin, TSQ_Time end)
{
    return static_cast<double>(end - begin) / ticks_per_ms();
}

TSQ_Time TSQ_TimeAdd(TSQ_Time time, double ms)
{
    return time + static_cast<TSQ_Time>(ms * ticks_per_ms());
}

TSQ_Time TSQ_TimeFrom100ns(uint64_t units)
{
    const auto whole = static_cast<int64_t>(units / UNITS_PER_SECOND);
    const auto part = static_cast<int64_t>(units % UNITS_PER_SECOND);
    return whole * ticks_per_second() + part * ticks_per_second() / UNITS_PER_SECOND;
}

void TSQ_SetTimerResolution(uint32_t ms)
{
    if (MMRESULT result = timeBeginPeriod(ms))
        TSQ_Log(__func__, "'timeBeginPeriod' returned %d", result);
}

void TSQ_RevertTimerResolution(uint32_t ms)
{
    if (MMRESULT result = timeEndPeriod(ms))
        TSQ_Log(__func__, "'timeEndPeriod' returned %d", result);
}

void TSQ_Sleep(uint32_t ms)
{
    if (UniqueHandle timer = time_create_timer())
        time_wait(timer, ms);
}

Sleeper::Sleeper() : timer_{time_create_timer().release()} {}

Sleeper::~Sleeper()
{
    if (timer_)
        CloseHandle(timer_);
}

void Sleeper::sleep(uint32_t ms)
{
    if (timer_)
        time_wait(timer_, ms);
    else
        TSQ_Sleep(ms);
}

bool time_wait(void *timer, uint32_t ms)
{
    // Negative, which makes it relative.
    LARGE_INTEGER due{.QuadPart = -TIMER_UNITS_PER_MS * ms};
    if (!SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE))
        return log_last_error("SetWaitableTimer");

    DWORD result = WaitForSingleObject(timer, INFINITE);
    if (result != WAIT_OBJECT_0)
        TSQ_Log(__func__, "'WaitForSingleObject' returned %d", static_cast<int>(result));
    return result == WAIT_OBJECT_0;
}
