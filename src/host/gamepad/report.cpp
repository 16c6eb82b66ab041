#include "host/gamepad/report.h"

namespace {

constexpr uint8_t INPUT_REPORT = 1;

enum Direction : uint16_t {
    UP = 1,
    DOWN = 2,
    LEFT = 4,
    RIGHT = 8,
    DIRECTIONS = 15
};

struct Button {
    uint16_t x360;
    uint32_t ds4; // In the report's three bytes of buttons.
};

// In the order of the guests' button numbers.
constexpr Button BUTTONS[] = {
    {0x1000, 0x0020},      // A, cross
    {0x2000, 0x0040},      // B, circle
    {0x4000, 0x0010},      // X, square
    {0x8000, 0x0080},      // Y, triangle
    {0x0020, 0x1000},      // Back, share
    {X360_GUIDE, 0x10000}, // Guide, PS
    {0x0010, 0x2000},      // Start, options
    {0x0040, 0x4000},      // Left stick
    {0x0080, 0x8000},      // Right stick
    {0x0100, 0x0100},      // Left shoulder
    {0x0200, 0x0200},      // Right shoulder
    {UP},
    {DOWN},
    {LEFT},
    {RIGHT},
};

constexpr Button TOUCH_PAD_CLICK{0x0800, 0x20000}; // Only a whole state has it.
constexpr uint32_t DS4_TRIGGER_BITS[PAD_TRIGGERS] = {0x0400, 0x0800};
constexpr uint8_t DS4_TRIGGER_THRESHOLD = 10;

struct Hat {
    uint16_t directions;
    uint8_t value;
};

constexpr Hat HATS[] = {{UP | RIGHT, 1}, {DOWN | RIGHT, 3}, {DOWN | LEFT, 5}, {UP | LEFT, 7},
                        {UP, 0},         {RIGHT, 2},        {DOWN, 4},        {LEFT, 6}};

// Of directions that contradict each other, `exact` makes no direction and otherwise the first row wins.
uint8_t hat_of(uint16_t buttons, bool exact)
{
    for (const Hat &hat : HATS)
        if ((buttons & (exact ? uint16_t{DIRECTIONS} : hat.directions)) == hat.directions)
            return hat.value;
    return DS4_HAT_NONE;
}

// A DualShock 4 counts downwards.
uint8_t ds4_stick(uint32_t axis, int32_t position)
{
    const int32_t byte = std::clamp(position, 0, UINT8_MAX);
    return static_cast<uint8_t>(axis % 2 ? UINT8_MAX - byte : byte);
}

uint32_t ds4_buttons(const PadReport &report)
{
    uint32_t bits = report.ds4.hat;
    for (const Button &button : BUTTONS)
        if (report.x360.buttons & button.x360)
            bits |= button.ds4;
    if (report.x360.buttons & TOUCH_PAD_CLICK.x360)
        bits |= TOUCH_PAD_CLICK.ds4;
    for (uint32_t side = 0; side < PAD_TRIGGERS; side++)
        if (report.triggers[side] > DS4_TRIGGER_THRESHOLD)
            bits |= DS4_TRIGGER_BITS[side];
    return bits;
}

// Each finger is a contact byte and two coordinates of 12 bits.
Ds4Touch ds4_touch_fit(Bytes record, bool from_dualsense)
{
    constexpr uint64_t RIGHT_EDGE = 1919, DS4_BOTTOM = 942, DUALSENSE_BOTTOM = 1079;
    const uint64_t bottom = from_dualsense ? DUALSENSE_BOTTOM : DS4_BOTTOM;

    Ds4Touch touch;
    ByteReader in{record};
    ByteWriter out{touch};
    out.u8(in.u8());
    for (int finger = 0; finger < 2; finger++) {
        out.u8(in.u8());
        const uint64_t position = in.little_endian(3);
        const uint64_t x = std::min(position & 0xFFF, RIGHT_EDGE);
        const uint64_t y = std::min(position >> 12, bottom) * DS4_BOTTOM / bottom;
        out.little_endian(x | y << 12, 3);
    }
    return touch;
}

} // namespace

void pad_set_button(PadReport &report, uint32_t button, bool pressed)
{
    if (button >= std::size(BUTTONS))
        return;

    const uint16_t bit = BUTTONS[button].x360;
    report.x360.buttons = static_cast<uint16_t>(pressed ? report.x360.buttons | bit : report.x360.buttons & ~bit);
    report.ds4.hat = hat_of(report.x360.buttons, true);
}

void pad_set_stick(PadReport &report, uint32_t axis, int32_t value)
{
    if (axis >= PAD_STICK_AXES)
        return;

    report.x360.sticks[axis] = static_cast<int16_t>(std::clamp(value, INT16_MIN, INT16_MAX));
    report.ds4.sticks[axis] = ds4_stick(axis, value / 256 + 127);
}

void pad_set_trigger(PadReport &report, uint32_t axis, int32_t value)
{
    if (const uint32_t side = axis - PAD_STICK_AXES; side < PAD_TRIGGERS)
        report.triggers[side] = static_cast<uint8_t>(std::clamp(value, 0, INT16_MAX) * UINT8_MAX / INT16_MAX);
}

void pad_set_state(PadReport &report, const GamepadStateInput &state)
{
    report.x360 = {state.buttons, {state.left_x, state.left_y, state.right_x, state.right_y}};
    report.triggers = {state.left_trigger, state.right_trigger};
    report.ds4.hat = hat_of(state.buttons, false);
    for (uint32_t axis = 0; axis < PAD_STICK_AXES; axis++)
        report.ds4.sticks[axis] = ds4_stick(axis, (report.x360.sticks[axis] - INT16_MIN) >> 8);
}

bool pad_set_touch(PadReport &report, Bytes data)
{
    const bool from_dualsense = data.size() == sizeof(Ds4Touch);
    if (!from_dualsense && data.size() != 1 + sizeof(Ds4Touch))
        return false;

    report.ds4.touch = ds4_touch_fit(data.last(sizeof(Ds4Touch)), from_dualsense);
    return true;
}

std::array<uint8_t, 12> pad_x360_state(const PadReport &report)
{
    std::array<uint8_t, 12> bytes;
    ByteWriter out{bytes};
    out.u16le(report.x360.buttons);
    out.bytes(report.triggers);
    for (int16_t position : report.x360.sticks)
        out.u16le(static_cast<uint16_t>(position));
    return bytes;
}

std::array<uint8_t, 64> pad_ds4_usb_report(const PadReport &report)
{
    constexpr uint8_t BATTERY_LEVEL = 11, CHARGED_ON_CABLE = 27;

    std::array<uint8_t, 64> bytes{};
    ByteWriter out{bytes};
    out.u8(INPUT_REPORT);
    out.bytes(report.ds4.sticks);
    out.little_endian(ds4_buttons(report), 3);
    out.bytes(report.triggers);
    out.zeros(2); // The time stamp.
    out.u8(BATTERY_LEVEL);
    out.zeros(17); // The motion sensors.
    out.u8(CHARGED_ON_CABLE);
    out.zeros(2);
    if (report.ds4.touch) {
        out.u8(1);
        out.bytes(*report.ds4.touch);
    }
    return bytes;
}

// A DualSense's input report: its id, the sticks, the triggers, a sequence number, then the buttons.
constexpr size_t DUALSENSE_BUTTONS_AT = 1 + PAD_STICK_AXES + PAD_TRIGGERS + 1;

std::array<uint8_t, 64> pad_dualsense_neutral_report()
{
    constexpr uint32_t FINGER_LIFTED = 0x80;
    constexpr uint8_t CHARGED_ON_CABLE = 0x2A;
    const PadReport neutral;

    std::array<uint8_t, 64> bytes{};
    ByteWriter out{bytes};
    out.u8(INPUT_REPORT);
    out.bytes(neutral.ds4.sticks);
    out.bytes(neutral.triggers);
    out.zeros(DUALSENSE_BUTTONS_AT - out.size()); // The sequence number.
    out.u32le(ds4_buttons(neutral));
    out.zeros(21); // The motion sensors and their clock.
    out.u32le(FINGER_LIFTED);
    out.u32le(FINGER_LIFTED);
    out.zeros(12); // The adaptive triggers.
    out.u8(CHARGED_ON_CABLE);
    return bytes;
}

bool pad_dualsense_guide_held(Bytes report)
{
    ByteReader in{report};
    in.skip(DUALSENSE_BUTTONS_AT);
    const uint32_t buttons = in.u32le();
    return in.ok() && buttons & BUTTONS[PAD_BUTTON_GUIDE].ds4;
}
