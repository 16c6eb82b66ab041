// Decides when guests are told of a status. Their warnings fade, so a status that is not the normal one is repeated
// every five seconds; the return to normal is told at once, and once.
#pragma once

#include "tesqua/time.h"

#include <utility>

class StatusRepeater {
public:
    bool due(bool normal, TSQ_Time now)
    {
        bool was_normal = std::exchange(normal_, normal);
        if (normal)
            return !was_normal;
        if (told_ && TSQ_TimeDiff(told_, now) <= REPEAT_MS)
            return false;
        told_ = now;
        return true;
    }

private:
    static constexpr double REPEAT_MS = 5000;

    bool normal_ = true;
    TSQ_Time told_ = 0;
};
