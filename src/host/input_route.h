#pragma once

#include "host/input/inject.h"
#include "host/state.h"

// Takes an admitted guest's input past the exclusive-input rule and the approved applications, and injects what is
// left of it. On the guest's message thread.
void host_route_input(HostPipeline &pipeline, HostGuest &guest, GuestInputState &state, const StreamInput &input);
