// The three gamepad models. Each Create fills an empty record and plugs the device in; vusb_model_destroy() removes it.
// Feedback runs on the device's interrupt thread until then, and must not wait for anything.
#pragma once

#include "host/vusb/vusb.h"

constexpr size_t XBOX360_STATE_SIZE = 12;
constexpr size_t SONY_REPORT_SIZE = 64;

// The last values that the computer has sent, and which of them is new.
struct Xbox360Feedback {
    enum class News {
        Led = 1,
        Rumble = 2,
    } news{};
    uint8_t led = 0;
    uint8_t large_motor = 0;
    uint8_t small_motor = 0;
};

VusbStatus VirtualXbox360DeviceCreate(VusbDevice &device, std::function<void(const Xbox360Feedback &)> feedback);
VusbStatus VirtualXbox360DeviceSubmitReport(VusbDevice &device, std::span<const uint8_t, XBOX360_STATE_SIZE> state);

VusbStatus VirtualDualShock4DeviceCreate(VusbDevice &device, std::function<void(Bytes output_report)> feedback);
VusbStatus VirtualDualShock4DeviceSubmitReport(VusbDevice &device, Bytes report);

// A DualSense has no interrupt thread: its owner polls it.
VusbStatus VirtualDualSenseDeviceCreate(VusbDevice &device);
VusbStatus VirtualDualSenseDeviceSubmitReport(VusbDevice &device, std::span<const uint8_t, SONY_REPORT_SIZE> report);
VusbStatus VirtualDualSenseDeviceReadOutputReport(VusbDevice &device, MutableBytes buffer, Bytes &report);

// Four channels of 16 bits at 48 kHz, for the speaker and the haptics.
VusbStatus VirtualDualSenseDeviceReadAudio(VusbDevice &device, MutableBytes buffer, Bytes &samples);
