// Exclusive input: one party moves the mouse at a time, and the person at the host can always take it back.
//
// The guests' message threads claim the mouse; the pipeline's exclusive-input thread watches the real one through a
// low-level hook, which runs on that thread too. The state's lock guards `mouse` and is a leaf.
#pragma once

#include "tesqua/thread.h"
#include "tesqua/time.h"
#include "transport/records.h"

#include <atomic>
#include <cstdint>

// Who holds the mouse. It is free again once its holder has left it alone for the time-out.
struct MouseOwnership {
    enum class Holder {
        Nobody,
        Guest,
        LocalUser,
    };

    Holder holder = Holder::Nobody;
    uint32_t guest_id = 0;
    uint32_t event_count = 0; // Of the real mouse, since it was last free.
    TSQ_Time stamp = 0;
};

enum class MouseClaim {
    Refused,
    Granted,
    TakenOver, // From a guest, whose buttons have to be released.
};

// The computer's owner may take the mouse from another guest, but not from the local user.
MouseClaim mouse_claim_for_guest(MouseOwnership &mouse, const MorvekGuest &guest, TSQ_Time now, int32_t timeout_ms);

// One event of the real mouse. A few are let pass, so that a bump of the desk takes nothing.
MouseClaim mouse_claim_for_local_user(MouseOwnership &mouse, TSQ_Time now);

struct ExclusiveInputState {
    Mutex lock;
    MouseOwnership mouse;
    std::atomic<bool> active;
};

// Whether a guest's mouse message may pass, as all do while the state is not active. Any thread.
bool exclusive_input_claim(ExclusiveInputState &state, const MorvekGuest &guest, int32_t timeout_ms);

// Makes the state active, and watches the real mouse from this thread for as long as there are guests.
void exclusive_input_watch(ExclusiveInputState &state, const std::atomic<uint32_t> &guest_count);
