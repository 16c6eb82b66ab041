// The arithmetic that brings any controller's buttons and axes into the standard layout.
#pragma once

#include "tesqua/controller.h"

#include <array>
#include <cstdint>
#include <unordered_map>

// For each TSQ_PadButton, its bit in a device's button word; 0 where the word does not carry that button.
using ButtonMasks = std::array<uint32_t, TSQ_PAD_EXTRA_2 + 1>;

constexpr uint32_t button_bit(unsigned byte, unsigned bit)
{
    return 1u << (byte * 8 + bit);
}

void hid_set_buttons(uint32_t word, const ButtonMasks &masks, TSQ_ControllerEvent &state);

// Sets the d-pad from a hat switch, which counts clockwise from 0 at the top; 8 and above are neutral.
void tsq_hid_hat(unsigned value, TSQ_ControllerEvent &state);

// Sets a stick's axis to a position in the standard range.
void hid_set_stick(TSQ_PadAxis axis, int16_t position, TSQ_ControllerEvent &state);

// Sets both sticks from one byte for each axis, which grows from `min` to 255 rightwards and downwards.
void hid_set_byte_sticks(const std::array<uint8_t, 4> &axes, uint8_t min, TSQ_ControllerEvent &state);

void hid_set_triggers(int16_t left, int16_t right, TSQ_ControllerEvent &state);

// For a pad that reports its triggers only as axes, and for one that reports them only as buttons.
void hid_buttons_from_triggers(TSQ_ControllerEvent &state);
void hid_triggers_from_buttons(TSQ_ControllerEvent &state);

// Stretch a value to the standard stick range: each side of zero by itself, or the whole range as one.
void hid_axis_centered(TSQ_ControllerValue &value);
void hid_axis_byte(TSQ_ControllerValue &value, bool invert);

// Rearranges and scales what the system's HID parser found in a report.
void tsq_hid_default_map(TSQ_ControllerEvent &state);

// The last state of each controller, by id.
using ControllerStates = std::unordered_map<uint32_t, TSQ_ControllerEvent>;

// Takes the dead zone and the jitter out of `state`'s sticks, records it, and tells whether it differs from the last.
bool tsq_hid_state_changed(ControllerStates &states, TSQ_ControllerEvent &state);
