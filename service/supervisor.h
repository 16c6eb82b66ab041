// The one process of the application that the service watches, and what is needed to start it again.
//
// The pipe's thread, the monitor thread and the control handler all call in; one mutex guards the process and its
// Launch, and no other lock is taken under it.
#pragma once

#include "launch.h"
#include "tesqua/thread.h"

#include <atomic>
#include <optional>
#include <string>

// The data root registered for the machine, for launches at the console's logon screen.
std::optional<std::wstring> read_zaz_appdata();

class Supervisor {
public:
    explicit Supervisor(std::string loader) : loader_{std::move(loader)} {}

    const std::string &loader() const { return loader_; }

    // Starts the application hidden at the console, if a machine-wide data folder is registered for that.
    void initial_launch();

    // Starts the application, and watches it unless another copy is watched that still runs.
    bool start(const Launch &launch);

    // Watches a process that runs already, in place of any other, to be relaunched as `launch` says.
    void adopt(UniqueHandle process, const Launch &launch);

    // A user has left: the application is wanted back as soon as the logon screen shows.
    void await_logon_screen() { await_session_ = true; }

    // Ends every copy of the application, for good.
    void kill();

    // The monitor thread: looks after the application every five seconds until the event is set.
    void relaunch_monitor(HANDLE stop);

private:
    void check();
    void launch_saved();
    void forget_retries() { retries_ = 0, retry_in_ = 0; }

    const std::string loader_;
    std::atomic<bool> await_session_ = false;
    Mutex mutex_;
    UniqueHandle watched_;
    Launch saved_;
    size_t retries_ = 0;    // Relaunches so far after the loader's silent failure.
    uint32_t retry_in_ = 0; // Checks until the next, or 0.
};
