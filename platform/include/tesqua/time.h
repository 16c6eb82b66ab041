// High-resolution time stamps and timer-based sleep. Any thread.
#pragma once

#include <cstdint>

// Performance-counter ticks. Zero is never a valid stamp, so it can stand for "never".
using TSQ_Time = int64_t;

TSQ_Time TSQ_GetTime();

// Milliseconds from begin to end; negative when end is earlier.
double TSQ_TimeDiff(TSQ_Time begin, TSQ_Time end);

// The stamp `ms` milliseconds after `time`, or before it when negative.
TSQ_Time TSQ_TimeAdd(TSQ_Time time, double ms);

// The stamp of a performance-counter value that the system gave in 100-nanosecond units, as audio devices do.
TSQ_Time TSQ_TimeFrom100ns(uint64_t units);

// Calls must be paired, with the same value.
void TSQ_SetTimerResolution(uint32_t ms);
void TSQ_RevertTimerResolution(uint32_t ms);

// Makes a waitable timer for the one sleep, and closes it after.
void TSQ_Sleep(uint32_t ms);

// Arms a waitable timer (a HANDLE) and waits for it.
bool time_wait(void *timer, uint32_t ms);

// A timer that a loop keeps for its sleeps, each of which is then as TSQ_Sleep but without the two calls into the
// system that make and close a timer. One thread at a time.
class Sleeper {
public:
    Sleeper();
    ~Sleeper();
    Sleeper(const Sleeper &) = delete;
    Sleeper &operator=(const Sleeper &) = delete;

    void sleep(uint32_t ms);

private:
    void *timer_; // Null when it could not be made; then each sleep makes its own.
};

inline double ms_since(TSQ_Time begin)
{
    return TSQ_TimeDiff(begin, TSQ_GetTime());
}
