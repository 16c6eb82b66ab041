// Turns one guest's pen messages into pen input through a synthetic pointer device, or into mouse input on a system
// that has none.
#pragma once

#include "host/input/mouse.h"
#include "transport/stream_input.h"

#include <memory>
#include <optional>

struct PenContact {
    PenInput input;
    DesktopRect output;
};

struct GuestPen {
    struct DeviceDeleter {
        void operator()(void *device) const;
    };

    std::unique_ptr<void, DeviceDeleter> pointer_device;
    std::optional<PenContact> contact; // The last message, while the pen touches.
};

struct DesktopPoint {
    int32_t x = 0;
    int32_t y = 0;
};

// Where the guest's pen meets the desktop, as a pen or as the mouse that stands in for it: never off the stream's
// output, which is all that the guest is shown.
DesktopPoint pen_position(const GuestPen &pen, const PenInput &input, const DesktopRect &output);

void inject_pen(GuestPen &pen, GuestMouse &mouse, const PenInput &input, const PointerTarget &target);

// Lifts a pen that touches, and takes it out of range.
void inject_release_pen(GuestPen &pen, GuestMouse &mouse);
