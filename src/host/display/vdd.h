// The host's virtual monitors: plugs them in, has Windows use them, and in privacy mode keeps all others switched off.
//
// The arranging is done by a thread of the state's own, which takes no lock, so it may be joined under any.
#pragma once

#include "host/display/qv_client.h"
#include "host/pipeline.h"
#include "tesqua/thread.h"

#include <atomic>
#include <functional>
#include <memory>

struct VddOptions {
    uint32_t monitors = 0;
    bool privacy = false;
    bool fallback = false; // A computer without a monitor gets one, although none was asked for.
};

// Destroying it ends the thread and then removes the monitors.
struct VddState {
    ~VddState();

    // These do not change once the thread runs.
    VddOptions options;
    std::atomic<DisplayStatus> &status;
    std::function<void()> displays_ready;
    QvConnection client;

    Waitable stop;
    Thread privacy_thread;
};

// Null when no monitor is wanted or they cannot be had. `status` is told when the monitors cannot be arranged, or
// privacy mode has to do without them. `displays_ready` runs on the state's thread, when the desktop has been extended
// to the monitors and again when it has first been confined to them.
std::unique_ptr<VddState> vdd_start(VddOptions options, std::atomic<DisplayStatus> &status,
                                    std::function<void()> displays_ready);

// Ends the thread and leaves the monitors as they are.
void vdd_stop_arranging(VddState &state);
