// One virtual controller, whichever back end carries it.
#pragma once

#include "host/gamepad/bus.h"
#include "host/gamepad/report.h"
#include "host/vusb/vusb.h"

// The setting "host_gamepad_type".
enum class ControllerKind : int32_t {
    Xbox360 = 1,
    DualShock4 = 2,
    DualSense = 3,
};

// It has one of the two. Destroying it joins their threads and unplugs it.
struct VirtualPad {
    ~VirtualPad();

    ControllerKind kind{};
    std::unique_ptr<VigemTarget> target;
    VusbDevice device;
};

// Without a bus, on the virtual USB adapter. A DualSense never calls `on_rumble`. Null on failure.
std::unique_ptr<VirtualPad> controller_plug(ControllerKind kind, HANDLE bus, RumbleCallback on_rumble);

// Does nothing for a DualSense, whose reports come whole from the guest.
void controller_send_report(VirtualPad &pad, const PadReport &report);
