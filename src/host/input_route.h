// Deciding which of a guest's input may reach the host, and by which device.
#pragma once

#include "host/input/inject.h"
#include "host/state.h"

// Takes an admitted guest's input past the exclusive-input rule and the approved applications, and injects what is
// left of it. On the guest's message thread.
void host_route_input(HostPipeline &pipeline, HostGuest &guest, GuestInputState &state, const StreamInput &input);
void host_route_gamepad_report(HostPipeline &pipeline, HostGuest &guest, const GamepadReportMessage &message);

// Only the first owner among the guests may use the tablet and the microphone. The tablet moves the pointer, so it
// needs the mouse permission and is held to the approved applications as the mouse is.
void host_route_device_report(HostPipeline &pipeline, HostGuest &guest, const DeviceReportMessage &message);
