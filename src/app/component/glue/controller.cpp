#include "app/component/glue/controller.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr double FIRST_REPEAT_MS = 400;
constexpr double REPEAT_MS = 50;

// By a hat's eight positions, clockwise from up.
constexpr int32_t HAT_DIRECTIONS[] = {1, 1, 2, 2, 3, 3, 4, 1};

std::optional<GamepadMapEntry> value_change(uint32_t index, int32_t before, const TSQ_ControllerValue &value)
{
    int32_t after = value.data;
    switch (value.usage) {
    case TSQ_USAGE_X:
    case TSQ_USAGE_Y:
    case TSQ_USAGE_Z:
    case TSQ_USAGE_RZ:
        if (std::abs(before) < STICK_DEAD_ZONE && std::abs(after) > STICK_DEAD_ZONE)
            return GamepadMapEntry{GamepadEntryKind::Value, index, after < 0 ? -1 : 1};
        break;
    case TSQ_USAGE_RX:
    case TSQ_USAGE_RY:
    case TSQ_USAGE_SLIDER:
    case TSQ_USAGE_DIAL:
    case TSQ_USAGE_WHEEL:
        if (before < TRIGGER_THRESHOLD && after > TRIGGER_THRESHOLD)
            return GamepadMapEntry{GamepadEntryKind::Value, index, 1};
        break;
    case TSQ_USAGE_HAT:
        if (before > value.max && after <= value.max) {
            bool known = after >= 0 && after < std::ssize(HAT_DIRECTIONS);
            return GamepadMapEntry{GamepadEntryKind::Hat, index, known ? HAT_DIRECTIONS[after] : 0};
        }
        break;
    }
    return std::nullopt;
}

} // namespace

bool imgui_key_repeat(KeyRepeat &repeat, TSQ_Time now)
{
    if (repeat.count > 0 && TSQ_TimeDiff(repeat.last, now) <= (repeat.count == 1 ? FIRST_REPEAT_MS : REPEAT_MS))
        return false;
    repeat = {repeat.count + 1, now};
    return true;
}

std::optional<GamepadMapEntry> controller_input_change(const TSQ_ControllerEvent &before,
                                                       const TSQ_ControllerEvent &after)
{
    for (uint32_t i = 0; i < std::min(after.value_count, TSQ_CONTROLLER_VALUE_MAX); i++)
        if (auto change = value_change(i, before.values[i].data, after.values[i]))
            return change;
    for (uint32_t i = 0; i < std::min(after.button_count, TSQ_CONTROLLER_BUTTON_MAX); i++)
        if (after.buttons[i] && !before.buttons[i])
            return GamepadMapEntry{GamepadEntryKind::Button, i, 0};
    return std::nullopt;
}
