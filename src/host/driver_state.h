// What Windows and the drivers themselves say about the virtual display driver and the virtual USB driver. Any thread.
#pragma once

#include "core/os.h"

#include <cstdint>
#include <optional>
#include <string>

// None when the driver's device cannot be found.
std::optional<DeviceState> vdd_device_state();
std::optional<DeviceState> vusb_device_state();

struct DriverStatus {
    bool present = false; // The driver answered, with this version.
    uint32_t major = 0;
    uint32_t minor = 0;
    std::string text; // A sentence for the user: "Driver v0.41 installed.", or what is wrong.
};

DriverStatus vdd_driver_status();
DriverStatus vusb_driver_status();
