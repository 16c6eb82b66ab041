// Where a guest's input meets its permissions. Only the guest's message thread calls these.
//
// Whatever a guest presses is released again: by its own message, even one that is no longer allowed, or when it loses
// the permission, or when its state is destroyed.
#pragma once

#include "host/input/keyboard.h"
#include "host/input/mouse.h"
#include "host/input/pen.h"
#include "transport/records.h"
#include "transport/stream_input.h"

struct GuestInputState {
    GuestInputState() = default;
    GuestInputState(const GuestInputState &) = delete;
    GuestInputState &operator=(const GuestInputState &) = delete;
    ~GuestInputState();

    GuestKeyboard keyboard;
    GuestMouse mouse;
    GuestPen pen;
};

// `allowed` is what the guest may use at this moment.
void input_inject(GuestInputState &state, const StreamInput &input, const MorvekPermissions &allowed,
                  const PointerTarget &target);

// Releases what the guest holds on the devices that are not in `allowed`.
void input_release_denied(GuestInputState &state, const MorvekPermissions &allowed);
