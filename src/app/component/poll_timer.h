// Paces a request that is repeated.
#pragma once

#include "tesqua/time.h"

#include <algorithm>

struct PollTimer {
    double interval_ms;
    TSQ_Time last_start = 0;

    // True at the first call and whenever the interval has passed since the last true.
    bool take_turn()
    {
        if (last_start && ms_since(last_start) <= interval_ms)
            return false;
        last_start = TSQ_GetTime();
        return true;
    }

    void hurry() { last_start = 0; }
    void back_off(double limit_ms) { interval_ms = std::min(limit_ms, interval_ms * 1.5); }
};
