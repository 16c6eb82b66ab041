// Keeps the service and the loader current, which only an elevated run can. Its thread checks once, at the start, and
// from then on tells the service to watch this process whenever the service comes back as a new one.
#pragma once

#include "tesqua/thread.h"

#include <atomic>
#include <string>

struct ServiceUpdaterJob {
    std::string channel;
    std::atomic<bool> stop = false;
    Waitable wake;
    Thread thread;
};

void supdater_start(ServiceUpdaterJob &job, const std::string &channel);

// Waits for a swap of the service that has begun, so that the service is never left stopped.
void supdater_stop(ServiceUpdaterJob &job);
