#include "hid/state.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace {

constexpr int16_t TRIGGER_MAX = 255;
constexpr int STICK_DEAD_ZONE = 2000;
constexpr uint8_t DPAD_BUTTONS = 4;

// Where a value lies in its range, from 0 to 1.
float fraction(const TSQ_ControllerValue &value)
{
    int data = value.data;
    int max = value.max;
    // A range such as 0..65535 has wrapped on its way into the record.
    if (max < value.min) {
        data = static_cast<uint16_t>(data);
        max = static_cast<uint16_t>(max);
    }
    if (max == value.min)
        return 0.5f;
    return std::clamp(static_cast<float>(data - value.min) / static_cast<float>(max - value.min), 0.0f, 1.0f);
}

bool has_range(const TSQ_ControllerValue &value)
{
    return value.min != 0 || value.max != 0;
}

void move_axes_to_their_slots(TSQ_ControllerEvent &state)
{
    for (size_t i = 0; i < state.value_count;) {
        const uint16_t usage = state.values[i].usage;
        const size_t slot = std::ranges::find(TSQ_AXIS_USAGES, usage) - TSQ_AXIS_USAGES;
        if (slot < TSQ_STANDARD_VALUES && state.values[slot].usage != usage)
            std::swap(state.values[i], state.values[slot]);
        else
            i++;
    }
}

void insert_dpad(unsigned hat, TSQ_ControllerEvent &state)
{
    const int count = std::clamp<int>(state.button_count, TSQ_PAD_UP, TSQ_CONTROLLER_BUTTON_MAX - DPAD_BUTTONS);
    std::copy_backward(state.buttons + TSQ_PAD_UP, state.buttons + count, state.buttons + count + DPAD_BUTTONS);
    state.button_count = static_cast<uint8_t>(count + DPAD_BUTTONS);
    tsq_hid_hat(hat, state);
}

void add_missing_axes(TSQ_ControllerEvent &state)
{
    for (uint8_t slot = 0; slot < TSQ_STANDARD_VALUES && state.value_count < TSQ_CONTROLLER_VALUE_MAX; slot++) {
        TSQ_ControllerValue &value = state.values[slot];
        if (value.usage == TSQ_AXIS_USAGES[slot])
            continue;
        if (value.usage != 0)
            state.values[state.value_count++] = value;

        if (slot < TSQ_AXIS_LEFT_TRIGGER) {
            hid_set_stick(static_cast<TSQ_PadAxis>(slot), 0, state);
        } else {
            const bool pressed = state.buttons[TSQ_PAD_LEFT_TRIGGER + slot - TSQ_AXIS_LEFT_TRIGGER];
            value = {TSQ_AXIS_USAGES[slot], pressed ? TRIGGER_MAX : int16_t{0}, 0, TRIGGER_MAX};
        }
    }
}

void scale(TSQ_ControllerValue &value)
{
    switch (value.usage) {
    case TSQ_USAGE_X:
    case TSQ_USAGE_Z:
        hid_axis_byte(value, false);
        break;
    case TSQ_USAGE_Y:
    case TSQ_USAGE_RZ:
        hid_axis_byte(value, true);
        break;
    case TSQ_USAGE_RX:
    case TSQ_USAGE_RY:
    case TSQ_USAGE_SLIDER:
    case TSQ_USAGE_DIAL:
    case TSQ_USAGE_WHEEL:
        if (has_range(value))
            value = {value.usage, static_cast<int16_t>(std::lrint(fraction(value) * TRIGGER_MAX)), 0, TRIGGER_MAX};
        break;
    }
}

int16_t steady(int16_t position)
{
    if (std::abs(position) < STICK_DEAD_ZONE)
        return 0;
    return position == INT16_MAX ? position : static_cast<int16_t>(position & ~1);
}

} // namespace

void hid_set_buttons(uint32_t word, const ButtonMasks &masks, TSQ_ControllerEvent &state)
{
    for (size_t i = 0; i < masks.size(); i++)
        state.buttons[i] = word & masks[i];
}

void tsq_hid_hat(unsigned value, TSQ_ControllerEvent &state)
{
    state.buttons[TSQ_PAD_UP] = value == 7 || value <= 1;
    state.buttons[TSQ_PAD_RIGHT] = value >= 1 && value <= 3;
    state.buttons[TSQ_PAD_DOWN] = value >= 3 && value <= 5;
    state.buttons[TSQ_PAD_LEFT] = value >= 5 && value <= 7;
}

void hid_set_stick(TSQ_PadAxis axis, int16_t position, TSQ_ControllerEvent &state)
{
    state.values[axis] = {TSQ_AXIS_USAGES[axis], position, INT16_MIN, INT16_MAX};
}

void hid_set_byte_sticks(const std::array<uint8_t, 4> &axes, uint8_t min, TSQ_ControllerEvent &state)
{
    for (size_t axis = 0; axis < axes.size(); axis++) {
        state.values[axis] = {TSQ_AXIS_USAGES[axis], axes[axis], min, UINT8_MAX};
        scale(state.values[axis]);
    }
}

void hid_set_triggers(int16_t left, int16_t right, TSQ_ControllerEvent &state)
{
    state.values[TSQ_AXIS_LEFT_TRIGGER] = {TSQ_USAGE_RX, left, 0, TRIGGER_MAX};
    state.values[TSQ_AXIS_RIGHT_TRIGGER] = {TSQ_USAGE_RY, right, 0, TRIGGER_MAX};
}

void hid_buttons_from_triggers(TSQ_ControllerEvent &state)
{
    state.buttons[TSQ_PAD_LEFT_TRIGGER] = state.values[TSQ_AXIS_LEFT_TRIGGER].data != 0;
    state.buttons[TSQ_PAD_RIGHT_TRIGGER] = state.values[TSQ_AXIS_RIGHT_TRIGGER].data != 0;
}

void hid_triggers_from_buttons(TSQ_ControllerEvent &state)
{
    hid_set_triggers(state.buttons[TSQ_PAD_LEFT_TRIGGER] ? TRIGGER_MAX : 0,
                     state.buttons[TSQ_PAD_RIGHT_TRIGGER] ? TRIGGER_MAX : 0, state);
}

void hid_axis_centered(TSQ_ControllerValue &value)
{
    const float data = value.data;
    long position = 0;
    if (data < 0)
        position = std::lrint(data / value.min * INT16_MIN);
    else if (data > 0)
        position = std::lrint(data / value.max * INT16_MAX);
    value = {value.usage, static_cast<int16_t>(position), INT16_MIN, INT16_MAX};
}

void hid_axis_byte(TSQ_ControllerValue &value, bool invert)
{
    if (!has_range(value))
        return;
    const long travel = std::lrint(fraction(value) * UINT16_MAX);
    value = {value.usage, static_cast<int16_t>(invert ? INT16_MAX - travel : INT16_MIN + travel), INT16_MIN, INT16_MAX};
}

void tsq_hid_default_map(TSQ_ControllerEvent &state)
{
    state.value_count = std::max(state.value_count, TSQ_STANDARD_VALUES);
    move_axes_to_their_slots(state);

    for (size_t i = state.value_count; i-- > 0;) {
        if (state.values[i].usage == TSQ_USAGE_HAT) {
            insert_dpad(static_cast<uint16_t>(state.values[i].data), state);
            break;
        }
    }

    add_missing_axes(state);
    for (TSQ_ControllerValue &value : std::span{state.values, state.value_count})
        scale(value);
}

bool tsq_hid_state_changed(ControllerStates &states, TSQ_ControllerEvent &state)
{
    for (TSQ_ControllerValue &axis : std::span{state.values}.first(TSQ_AXIS_LEFT_TRIGGER))
        axis.data = steady(axis.data);

    TSQ_ControllerEvent &last = states[state.id];
    const bool same = std::equal(state.buttons, state.buttons + state.button_count, last.buttons) &&
                      std::equal(state.values, state.values + state.value_count, last.values);
    last = state;
    return !same;
}
