#include "session/input.h"

#include "tesqua/bytes.h"
#include "tesqua/events.h"

#include <array>

namespace {

struct Translation {
    uint32_t platform;
    uint32_t wire;
};

// Values from 258 on are media keys, which the HID keyboard page lacks.
constexpr Translation KEYS[] = {
    {TSQ_KEY_ESCAPE, 41},
    {TSQ_KEY_1, 30},
    {TSQ_KEY_2, 31},
    {TSQ_KEY_3, 32},
    {TSQ_KEY_4, 33},
    {TSQ_KEY_5, 34},
    {TSQ_KEY_6, 35},
    {TSQ_KEY_7, 36},
    {TSQ_KEY_8, 37},
    {TSQ_KEY_9, 38},
    {TSQ_KEY_0, 39},
    {TSQ_KEY_MINUS, 45},
    {TSQ_KEY_EQUALS, 46},
    {TSQ_KEY_BACKSPACE, 42},
    {TSQ_KEY_TAB, 43},
    {TSQ_KEY_Q, 20},
    {TSQ_KEY_W, 26},
    {TSQ_KEY_E, 8},
    {TSQ_KEY_R, 21},
    {TSQ_KEY_T, 23},
    {TSQ_KEY_Y, 28},
    {TSQ_KEY_U, 24},
    {TSQ_KEY_I, 12},
    {TSQ_KEY_O, 18},
    {TSQ_KEY_P, 19},
    {TSQ_KEY_LBRACKET, 47},
    {TSQ_KEY_RBRACKET, 48},
    {TSQ_KEY_ENTER, 40},
    {TSQ_KEY_LCTRL, 224},
    {TSQ_KEY_A, 4},
    {TSQ_KEY_S, 22},
    {TSQ_KEY_D, 7},
    {TSQ_KEY_F, 9},
    {TSQ_KEY_G, 10},
    {TSQ_KEY_H, 11},
    {TSQ_KEY_J, 13},
    {TSQ_KEY_K, 14},
    {TSQ_KEY_L, 15},
    {TSQ_KEY_SEMICOLON, 51},
    {TSQ_KEY_QUOTE, 52},
    {TSQ_KEY_GRAVE, 53},
    {TSQ_KEY_LSHIFT, 225},
    {TSQ_KEY_BACKSLASH, 49},
    {TSQ_KEY_Z, 29},
    {TSQ_KEY_X, 27},
    {TSQ_KEY_C, 6},
    {TSQ_KEY_V, 25},
    {TSQ_KEY_B, 5},
    {TSQ_KEY_N, 17},
    {TSQ_KEY_M, 16},
    {TSQ_KEY_COMMA, 54},
    {TSQ_KEY_PERIOD, 55},
    {TSQ_KEY_SLASH, 56},
    {TSQ_KEY_RSHIFT, 229},
    {TSQ_KEY_KP_MULTIPLY, 85},
    {TSQ_KEY_LALT, 226},
    {TSQ_KEY_SPACE, 44},
    {TSQ_KEY_CAPS_LOCK, 57},
    {TSQ_KEY_F1, 58},
    {TSQ_KEY_F2, 59},
    {TSQ_KEY_F3, 60},
    {TSQ_KEY_F4, 61},
    {TSQ_KEY_F5, 62},
    {TSQ_KEY_F6, 63},
    {TSQ_KEY_F7, 64},
    {TSQ_KEY_F8, 65},
    {TSQ_KEY_F9, 66},
    {TSQ_KEY_F10, 67},
    {TSQ_KEY_PAUSE, 72},
    {TSQ_KEY_SCROLL_LOCK, 71},
    {TSQ_KEY_KP_7, 95},
    {TSQ_KEY_KP_8, 96},
    {TSQ_KEY_KP_9, 97},
    {TSQ_KEY_KP_MINUS, 86},
    {TSQ_KEY_KP_4, 92},
    {TSQ_KEY_KP_5, 93},
    {TSQ_KEY_KP_6, 94},
    {TSQ_KEY_KP_PLUS, 87},
    {TSQ_KEY_KP_1, 89},
    {TSQ_KEY_KP_2, 90},
    {TSQ_KEY_KP_3, 91},
    {TSQ_KEY_KP_0, 98},
    {TSQ_KEY_KP_PERIOD, 99},
    {TSQ_KEY_NON_US_BACKSLASH, 100},
    {TSQ_KEY_F11, 68},
    {TSQ_KEY_F12, 69},
    {TSQ_KEY_KP_EQUALS, 265},
    {TSQ_KEY_F13, 104},
    {TSQ_KEY_F14, 105},
    {TSQ_KEY_F15, 106},
    {TSQ_KEY_F16, 107},
    {TSQ_KEY_F17, 108},
    {TSQ_KEY_F18, 109},
    {TSQ_KEY_F19, 110},
    {TSQ_KEY_F20, 111},
    {TSQ_KEY_F21, 112},
    {TSQ_KEY_F22, 113},
    {TSQ_KEY_F23, 114},
    {TSQ_KEY_KANA, 136},
    {TSQ_KEY_RO, 135},
    {TSQ_KEY_F24, 115},
    {TSQ_KEY_HENKAN, 138},
    {TSQ_KEY_MUHENKAN, 139},
    {TSQ_KEY_YEN, 137},
    {TSQ_KEY_KP_COMMA, 133},
    {TSQ_KEY_MEDIA_PREVIOUS, 259},
    {TSQ_KEY_MEDIA_NEXT, 258},
    {TSQ_KEY_KP_ENTER, 88},
    {TSQ_KEY_RCTRL, 228},
    {TSQ_KEY_MUTE, 127},
    {TSQ_KEY_MEDIA_PLAY, 261},
    {TSQ_KEY_MEDIA_STOP, 260},
    {TSQ_KEY_VOLUME_DOWN, 129},
    {TSQ_KEY_VOLUME_UP, 128},
    {TSQ_KEY_KP_DIVIDE, 84},
    {TSQ_KEY_PRINT_SCREEN, 70},
    {TSQ_KEY_RALT, 230},
    {TSQ_KEY_NUM_LOCK, 83},
    {TSQ_KEY_BREAK, 72},
    {TSQ_KEY_HOME, 74},
    {TSQ_KEY_UP, 82},
    {TSQ_KEY_PAGE_UP, 75},
    {TSQ_KEY_LEFT, 80},
    {TSQ_KEY_RIGHT, 79},
    {TSQ_KEY_END, 77},
    {TSQ_KEY_DOWN, 81},
    {TSQ_KEY_PAGE_DOWN, 78},
    {TSQ_KEY_INSERT, 73},
    {TSQ_KEY_DELETE, 76},
    {TSQ_KEY_LWIN, 227},
    {TSQ_KEY_RWIN, 231},
    {TSQ_KEY_MENU, 118},
    {TSQ_KEY_MEDIA_SELECT, 263},
};

constexpr Translation MODIFIERS[] = {
    {TSQ_MOD_LSHIFT, KEY_MOD_LEFT_SHIFT}, {TSQ_MOD_RSHIFT, KEY_MOD_RIGHT_SHIFT}, {TSQ_MOD_LCTRL, KEY_MOD_LEFT_CTRL},
    {TSQ_MOD_RCTRL, KEY_MOD_RIGHT_CTRL},  {TSQ_MOD_LALT, KEY_MOD_LEFT_ALT},      {TSQ_MOD_RALT, KEY_MOD_RIGHT_ALT},
    {TSQ_MOD_LWIN, KEY_MOD_LEFT_GUI},     {TSQ_MOD_RWIN, KEY_MOD_RIGHT_GUI},     {TSQ_MOD_CAPS, KEY_MOD_CAPS_LOCK},
    {TSQ_MOD_NUM, KEY_MOD_NUM_LOCK},
};

// By TSQ_Button.
constexpr MouseButton BUTTONS[] = {
    MouseButton::None, MouseButton::Left, MouseButton::Right, MouseButton::Middle, MouseButton::X1, MouseButton::X2,
};

constexpr auto WIRE_KEYS = [] {
    std::array<uint16_t, TSQ_KEY_MEDIA_SELECT + 1> table{};
    for (const Translation &key : KEYS)
        table[key.platform] = static_cast<uint16_t>(key.wire);
    return table;
}();

// The touch pad's part of a DualShock 4 input report; empty for any other report.
Bytes dualshock4_touch(Bytes report)
{
    constexpr uint8_t USB_REPORT = 0x01, BLUETOOTH_REPORT = 0x11;
    constexpr size_t BLUETOOTH_FLAGS = 2, BEFORE_TOUCH = 32, TOUCH_SIZE = 10;

    ByteReader in{report};
    uint8_t id = in.u8();
    if (id != USB_REPORT && id != BLUETOOTH_REPORT)
        return {};
    in.skip((id == BLUETOOTH_REPORT ? BLUETOOTH_FLAGS : 0) + BEFORE_TOUCH);
    return in.bytes(TOUCH_SIZE);
}

} // namespace

uint32_t input_key_to_message(uint32_t key)
{
    return key < WIRE_KEYS.size() ? WIRE_KEYS[key] : 0;
}

uint32_t input_mods_to_message(uint32_t mods)
{
    uint32_t wire = 0;
    for (const Translation &modifier : MODIFIERS) {
        if (mods & modifier.platform)
            wire |= modifier.wire;
    }
    return wire;
}

std::optional<StreamInput> input_event_to_message(GamepadMapTable *maps, const TSQ_Event &event)
{
    const auto stream = static_cast<uint8_t>(event.window);
    switch (event.type) {
    case TSQ_EVENT_KEY:
    case TSQ_EVENT_WEBVIEW_KEY:
        return KeyInput{input_key_to_message(event.key.key), input_mods_to_message(event.key.mods), event.key.pressed};
    case TSQ_EVENT_SCROLL:
        return MouseWheelInput{event.scroll.x, event.scroll.y};
    case TSQ_EVENT_BUTTON: {
        const uint32_t button = event.button.button;
        return MouseButtonInput{button < std::size(BUTTONS) ? BUTTONS[button] : MouseButton::None,
                                event.button.pressed};
    }
    case TSQ_EVENT_MOTION:
        return MouseMotionInput{event.motion.x, event.motion.y, stream, event.motion.relative,
                                event.motion.synthesized};
    case TSQ_EVENT_CONTROLLER:
        return gpmap_apply(maps, event.controller);
    case TSQ_EVENT_DISCONNECT:
        return GamepadUnplugInput{event.controller.id};
    case TSQ_EVENT_PEN: {
        const TSQ_PenEvent &pen = event.pen;
        return PenInput{pen.flags, pen.x, pen.y, pen.pressure, pen.rotation, stream, pen.tilt_x, pen.tilt_y};
    }
    default:
        return std::nullopt;
    }
}

std::span<const uint8_t> input_controller_report(const TSQ_HidReportEvent &hid)
{
    const Bytes report{static_cast<const uint8_t *>(hid.report), hid.size};
    if (hid.type == TSQ_CONTROLLER_DUALSHOCK4)
        return dualshock4_touch(report);
    return hid.type == TSQ_CONTROLLER_DUALSENSE ? report : Bytes{};
}
