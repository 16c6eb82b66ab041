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

void inject_pen(GuestPen &pen, GuestMouse &mouse, const PenInput &input, const PointerTarget &target);

// Lifts a pen that touches, and takes it out of range.
void inject_release_pen(GuestPen &pen, GuestMouse &mouse);
