#include "host/input/exclusive.h"

#include "host/input/mouse.h"
#include "tesqua/win32.h"

namespace {

using Holder = MouseOwnership::Holder;

constexpr uint32_t LOCAL_EVENTS_TO_TAKE_OVER = 5;
constexpr DWORD GUEST_POLL_MS = 100;
constexpr UINT WM_TAKEN_OVER = WM_USER;

// A low-level hook is called on the thread that set it, and has no argument of its own.
thread_local ExclusiveInputState *watched;

LRESULT CALLBACK exclusive_input_hook(int code, WPARAM message, LPARAM event)
{
    if (code == HC_ACTION && !(reinterpret_cast<const MSLLHOOKSTRUCT *>(event)->flags & LLMHF_INJECTED)) {
        std::lock_guard lock{watched->lock};

        // Input cannot be injected from inside the hook.
        if (mouse_claim_for_local_user(watched->mouse, TSQ_GetTime()) == MouseClaim::TakenOver)
            PostThreadMessageW(GetCurrentThreadId(), WM_TAKEN_OVER, 0, 0);
    }
    return CallNextHookEx(nullptr, code, message, event);
}

} // namespace

MouseClaim mouse_claim_for_guest(MouseOwnership &mouse, const MorvekGuest &guest, TSQ_Time now, int32_t timeout_ms)
{
    if (TSQ_TimeDiff(mouse.stamp, now) > timeout_ms)
        mouse = {};

    bool held_by_another = mouse.holder == Holder::Guest && mouse.guest_id != guest.id;
    if (mouse.holder == Holder::LocalUser || (held_by_another && !guest.owner))
        return MouseClaim::Refused;

    mouse.holder = Holder::Guest;
    mouse.guest_id = guest.id;
    mouse.stamp = now;
    return held_by_another ? MouseClaim::TakenOver : MouseClaim::Granted;
}

MouseClaim mouse_claim_for_local_user(MouseOwnership &mouse, TSQ_Time now)
{
    if (++mouse.event_count < LOCAL_EVENTS_TO_TAKE_OVER)
        return MouseClaim::Refused;

    mouse.stamp = now;
    return std::exchange(mouse.holder, Holder::LocalUser) == Holder::Guest ? MouseClaim::TakenOver
                                                                           : MouseClaim::Granted;
}

bool exclusive_input_claim(ExclusiveInputState &state, const MorvekGuest &guest, int32_t timeout_ms)
{
    if (!state.active)
        return true;

    // Injected input waits for the hook, which may be waiting for this lock.
    std::unique_lock lock{state.lock};
    MouseClaim claim = mouse_claim_for_guest(state.mouse, guest, TSQ_GetTime(), timeout_ms);
    lock.unlock();

    if (claim == MouseClaim::TakenOver)
        inject_release_system_buttons();
    return claim != MouseClaim::Refused;
}

void exclusive_input_watch(ExclusiveInputState &state, const std::atomic<uint32_t> &guest_count)
{
    // Without the hook, the guests still take turns.
    watched = &state;
    Unique<HHOOK, UnhookWindowsHookEx> hook{SetWindowsHookExW(WH_MOUSE_LL, exclusive_input_hook, nullptr, 0)};
    state.active = true;

    while (guest_count > 0) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, GUEST_POLL_MS, QS_ALLINPUT);
        for (MSG message; PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);)
            if (message.message == WM_TAKEN_OVER)
                inject_release_system_buttons();
    }
    state.active = false;
}
