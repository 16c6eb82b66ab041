// The crashed thread may hold any lock, or be one that the farewell would join. So the work is done by a thread kept
// ready for it, and the process ends after a bounded wait whether that finished or not.
#include "app/crash.h"

#include "app/state.h"
#include "core/entry.h"
#include "core/log.h"
#include "core/status.h"
#include "tesqua/system.h"
#include "tesqua/win32.h"

namespace {

constexpr int32_t FAREWELL_MS = 5'000;

enum class Reason {
    Removed,
    Crashed,
    Terminated,
};

struct CrashHandler {
    std::atomic<Reason> reason = Reason::Removed;
    Waitable wake;
    Waitable done;
    Thread thread;
};

CrashHandler *handler;

void say_farewell(AppState &state, bool terminated)
{
    std::lock_guard lock{state.farewell_lock};
    if (terminated && state.hosting)
        host_session_stop(*state.hosting, MORVEK_END_HOST_TERMINATED);
    // The handler outlives the SDK instance, which may be gone while the last status still says connected.
    if (state.connected() && state.client) {
        telemetry_crashed(state, terminated ? MORVEK_ERR_TERMINATED : MORVEK_ERR_CRASHED);
        MorvekClientDisconnect(state.client);
    }
}

void app_on_crash(bool terminated, void *)
{
    handler->reason = terminated ? Reason::Terminated : Reason::Crashed;
    handler->wake.signal();
    handler->done.wait(FAREWELL_MS);

    // Left to the system, the process could linger behind an error dialog or in a library's clean-up, and the service
    // relaunches only one that has ended.
    TerminateProcess(GetCurrentProcess(), EXIT_CODE_CRASHED);
}

} // namespace

void app_crash_handler_install(AppState &state)
{
    handler = new CrashHandler;
    handler->thread = Thread{[&state] {
        while (!handler->wake.wait(-1)) {
        }
        // A crash while the main thread destroys the client holds the farewell off until the process ends, so what
        // was logged goes first.
        log_flush();
        if (handler->reason != Reason::Removed)
            say_farewell(state, handler->reason == Reason::Terminated);
        log_flush();
        handler->done.signal();
    }};
    TSQ_SetCrashFunc(app_on_crash, nullptr);
}

void app_crash_handler_remove()
{
    if (!handler)
        return;
    TSQ_SetCrashFunc(nullptr, nullptr);
    handler->wake.signal();
    handler->thread.join();
    delete std::exchange(handler, nullptr);
}
