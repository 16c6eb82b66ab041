// What a virtual controller reports, in the Xbox 360's layout and in the DualShock 4's. A new record is neutral.
#pragma once

#include "tesqua/bytes.h"
#include "transport/stream_input.h"

#include <array>
#include <optional>

constexpr uint32_t PAD_BUTTON_GUIDE = 5;
constexpr uint16_t X360_GUIDE = 0x0400;

// Axes 0 to 3 are left x, left y, right x and right y; then come the left and the right trigger.
constexpr uint32_t PAD_STICK_AXES = 4;
constexpr uint32_t PAD_TRIGGERS = 2;

constexpr uint8_t DS4_HAT_NONE = 8;

// A counter and two fingers.
using Ds4Touch = std::array<uint8_t, 9>;

struct PadReport {
    struct {
        uint16_t buttons = 0;
        std::array<int16_t, PAD_STICK_AXES> sticks{};
    } x360;

    struct {
        uint8_t hat = DS4_HAT_NONE;
        std::array<uint8_t, PAD_STICK_AXES> sticks{0x80, 0x80, 0x80, 0x80};
        std::optional<Ds4Touch> touch;
    } ds4;

    std::array<uint8_t, PAD_TRIGGERS> triggers{};
};

// Buttons and axes that do not exist change nothing, and values are limited to their range. Up is positive.
void pad_set_button(PadReport &report, uint32_t button, bool pressed);
void pad_set_stick(PadReport &report, uint32_t axis, int32_t value);
void pad_set_trigger(PadReport &report, uint32_t axis, int32_t value);
void pad_set_state(PadReport &report, const GamepadStateInput &state);

// Takes a DualSense's touch record, or a DualShock 4's behind its packet count. False for anything else.
bool pad_set_touch(PadReport &report, Bytes data);

std::array<uint8_t, 12> pad_x360_state(const PadReport &report);
std::array<uint8_t, 64> pad_ds4_usb_report(const PadReport &report);

// A DualSense that nobody touches. Its other reports come whole from the guest.
std::array<uint8_t, 64> pad_dualsense_neutral_report();

// Whether a DualSense input report holds the PS button down.
bool pad_dualsense_guide_held(Bytes report);
