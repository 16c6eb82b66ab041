#include "client/gamepad_map.h"

#include "tesqua/controller.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int32_t STICK_MAX = INT16_MAX;
constexpr int32_t STICK_MIN = INT16_MIN;
constexpr int32_t TRIGGER_MAX = UINT8_MAX;
constexpr int32_t STICK_PRESS_ABOVE = 8000;
constexpr int32_t TRIGGER_PRESS_FROM = 61;
constexpr int STICK_TO_TRIGGER_SHIFT = 7;
constexpr int32_t HAT_POSITIONS = 8;

// Has no place in a map: it always follows the first button beyond the standard ones.
constexpr uint16_t EXTRA_BUTTON_BIT = 0x0800;

// A button has a bit, an analog input a full-scale value.
constexpr struct {
    const char *name;
    uint16_t bit;
    int32_t full_value;
} INPUTS[PAD_INPUT_COUNT] = {
    {"a", 0x1000, 1},      {"b", 0x2000, 1},      {"x", 0x4000, 1},      {"y", 0x8000, 1},       {"bk", 0x0020, 1},
    {"g", 0x0400, 1},      {"s", 0x0010, 1},      {"sl", 0x0040, 1},     {"sr", 0x0080, 1},      {"l", 0x0100, 1},
    {"r", 0x0200, 1},      {"du", 0x0001, 1},     {"dr", 0x0008, 1},     {"dd", 0x0002, 1},      {"dl", 0x0004, 1},
    {"lyu", 0, STICK_MAX}, {"lxr", 0, STICK_MAX}, {"lyd", 0, STICK_MIN}, {"lxl", 0, STICK_MIN},  {"ryu", 0, STICK_MAX},
    {"rxr", 0, STICK_MAX}, {"ryd", 0, STICK_MIN}, {"rxl", 0, STICK_MIN}, {"tl", 0, TRIGGER_MAX}, {"tr", 0, TRIGGER_MAX},
};

constexpr GamepadMapEntry button(TSQ_PadButton index)
{
    return {GamepadEntryKind::Button, index, 0};
}

constexpr GamepadMapEntry half(TSQ_PadAxis index, int32_t direction)
{
    return {GamepadEntryKind::Value, index, direction};
}

uint32_t model_key(uint16_t vendor_id, uint16_t product_id)
{
    return uint32_t{vendor_id} << 16 | product_id;
}

// Positions run clockwise from north. A direction holds its own and both neighbours.
bool hat_points(int32_t position, int32_t direction)
{
    if (position < 0 || position >= HAT_POSITIONS || direction < 1 || direction > 4)
        return false;
    const int32_t past_first = position - (2 * (direction - 1) - 1);
    return (past_first + HAT_POSITIONS) % HAT_POSITIONS <= 2;
}

bool value_presses(const TSQ_ControllerValue &value, int32_t direction)
{
    if (value.max == STICK_MAX)
        return std::abs(direction) == 1 && value.data * direction > STICK_PRESS_ABOVE;
    return value.max == TRIGGER_MAX && direction == 1 && value.data >= TRIGGER_PRESS_FROM;
}

int32_t value_to_analog(const TSQ_ControllerValue &value, int32_t direction, int32_t full_value)
{
    const int32_t sign = (value.data > 0) - (value.data < 0);
    if (sign != direction)
        return 0;

    // The negative half of a range is one step longer than the positive half.
    int32_t amount = std::abs(value.data);
    if (full_value == TRIGGER_MAX) {
        if (value.max == STICK_MAX)
            amount >>= STICK_TO_TRIGGER_SHIFT;
        return static_cast<uint8_t>(std::max(amount - (sign < 0), 0));
    }
    if (value.max == TRIGGER_MAX)
        amount |= amount << STICK_TO_TRIGGER_SHIFT;
    return static_cast<int16_t>(full_value > 0 ? amount - (sign < 0) : -amount - (sign > 0));
}

} // namespace

constinit const GamepadMap default_gamepad_map = {
    button(TSQ_PAD_SOUTH),           button(TSQ_PAD_EAST),           button(TSQ_PAD_WEST),
    button(TSQ_PAD_NORTH),           button(TSQ_PAD_BACK),           button(TSQ_PAD_GUIDE),
    button(TSQ_PAD_START),           button(TSQ_PAD_LEFT_STICK),     button(TSQ_PAD_RIGHT_STICK),
    button(TSQ_PAD_LEFT_SHOULDER),   button(TSQ_PAD_RIGHT_SHOULDER), button(TSQ_PAD_UP),
    button(TSQ_PAD_RIGHT),           button(TSQ_PAD_DOWN),           button(TSQ_PAD_LEFT),
    half(TSQ_AXIS_LEFT_Y, 1),        half(TSQ_AXIS_LEFT_X, 1),       half(TSQ_AXIS_LEFT_Y, -1),
    half(TSQ_AXIS_LEFT_X, -1),       half(TSQ_AXIS_RIGHT_Y, 1),      half(TSQ_AXIS_RIGHT_X, 1),
    half(TSQ_AXIS_RIGHT_Y, -1),      half(TSQ_AXIS_RIGHT_X, -1),     half(TSQ_AXIS_LEFT_TRIGGER, 1),
    half(TSQ_AXIS_RIGHT_TRIGGER, 1),
};

GamepadMap gpmap_get(GamepadMapTable *table, uint16_t vendor_id, uint16_t product_id)
{
    if (!table)
        return default_gamepad_map;
    std::lock_guard guard{table->lock};
    const auto found = table->maps.find(model_key(vendor_id, product_id));
    return found != table->maps.end() ? found->second : default_gamepad_map;
}

void gpmap_set(GamepadMapTable &table, uint16_t vendor_id, uint16_t product_id, const GamepadMap &map)
{
    std::lock_guard guard{table.lock};
    table.maps[model_key(vendor_id, product_id)] = map;
}

void gpmap_remove(GamepadMapTable &table, uint16_t vendor_id, uint16_t product_id)
{
    std::lock_guard guard{table.lock};
    table.maps.erase(model_key(vendor_id, product_id));
}

int32_t gpmap_eval(const GamepadMap &map, const TSQ_ControllerEvent &raw, uint32_t input)
{
    if (input >= PAD_INPUT_COUNT)
        return 0;
    const GamepadMapEntry &entry = map[input];
    const int32_t full_value = INPUTS[input].full_value;

    if (entry.kind == GamepadEntryKind::Button)
        return entry.index < TSQ_CONTROLLER_BUTTON_MAX && raw.buttons[entry.index] ? full_value : 0;
    if (entry.kind == GamepadEntryKind::None || entry.index >= TSQ_CONTROLLER_VALUE_MAX)
        return 0;

    const TSQ_ControllerValue &value = raw.values[entry.index];
    if (entry.kind == GamepadEntryKind::Hat)
        return hat_points(value.data, entry.direction) ? full_value : 0;
    if (INPUTS[input].bit)
        return value_presses(value, entry.direction);
    return value_to_analog(value, entry.direction, full_value);
}

StandardPad gpmap_apply(GamepadMapTable *table, const TSQ_ControllerEvent &raw)
{
    const GamepadMap map = gpmap_get(table, raw.vendor_id, raw.product_id);
    const auto stronger = [&](PadInput first, PadInput on_a_tie) {
        const int32_t a = gpmap_eval(map, raw, first);
        const int32_t b = gpmap_eval(map, raw, on_a_tie);
        return static_cast<int16_t>(std::abs(a) > std::abs(b) ? a : b);
    };

    StandardPad pad{
        .gamepad = raw.id,
        .buttons = raw.buttons[TSQ_PAD_EXTRA_1] ? EXTRA_BUTTON_BIT : uint16_t{0},
        .left_x = stronger(PAD_LEFT_LEFT, PAD_LEFT_RIGHT),
        .left_y = stronger(PAD_LEFT_UP, PAD_LEFT_DOWN),
        .right_x = stronger(PAD_RIGHT_LEFT, PAD_RIGHT_RIGHT),
        .right_y = stronger(PAD_RIGHT_UP, PAD_RIGHT_DOWN),
        .left_trigger = static_cast<uint8_t>(gpmap_eval(map, raw, PAD_LEFT_TRIGGER)),
        .right_trigger = static_cast<uint8_t>(gpmap_eval(map, raw, PAD_RIGHT_TRIGGER)),
    };
    for (uint32_t input = PAD_A; input <= PAD_DPAD_LEFT; input++) {
        if (gpmap_eval(map, raw, input) > 0)
            pad.buttons |= INPUTS[input].bit;
    }
    return pad;
}

int32_t gpmap_full_value(uint32_t input)
{
    return input < PAD_INPUT_COUNT ? INPUTS[input].full_value : 0;
}

uint16_t gpmap_button_bit(uint32_t input)
{
    return input < PAD_INPUT_COUNT ? INPUTS[input].bit : 0;
}

const char *gpmap_input_name(uint32_t input)
{
    return input < PAD_INPUT_COUNT ? INPUTS[input].name : "_";
}

std::optional<uint32_t> gpmap_input_index(std::string_view name)
{
    for (uint32_t input = 0; input < PAD_INPUT_COUNT; input++) {
        if (name == INPUTS[input].name)
            return input;
    }
    return std::nullopt;
}
