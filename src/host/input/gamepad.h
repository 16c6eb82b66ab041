// Turns a guest's gamepad messages into input of its virtual controllers.
#pragma once

#include "host/gamepad/pool.h"

// Ignores input that is no gamepad's. A gamepad that is not `allowed` has its controller returned to neutral.
void inject_gamepad(ControllerPool &pool, const MorvekGuest &guest, const StreamInput &input, bool allowed);
void inject_gamepad_report(ControllerPool &pool, const MorvekGuest &guest, const GamepadReportMessage &message,
                           bool allowed);

// Returns every controller of the guest's gamepads to neutral. They stay the guest's.
void release_gamepads(ControllerPool &pool, const MorvekGuest &guest);
