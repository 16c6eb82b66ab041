// What a guest does with keyboard, mouse, gamepad and pen. The client fills these records from its own events and the
// host gets the same records back from the wire (control.h); only the pointer positions change on the way, from window
// units to stream pixels.
#pragma once

#include <cstdint>
#include <variant>

enum KeyModifier : uint32_t {
    KEY_MOD_LEFT_SHIFT = 0x0001,
    KEY_MOD_RIGHT_SHIFT = 0x0002,
    KEY_MOD_LEFT_CTRL = 0x0040,
    KEY_MOD_RIGHT_CTRL = 0x0080,
    KEY_MOD_LEFT_ALT = 0x0100,
    KEY_MOD_RIGHT_ALT = 0x0200,
    KEY_MOD_LEFT_GUI = 0x0400,
    KEY_MOD_RIGHT_GUI = 0x0800,
    KEY_MOD_NUM_LOCK = 0x1000,
    KEY_MOD_CAPS_LOCK = 0x2000,
};

struct KeyInput {
    uint32_t code = 0;      // USB HID keyboard usage
    uint32_t modifiers = 0; // KeyModifier bits
    bool pressed = false;
};

// A peer may send any other value.
enum class MouseButton : uint32_t {
    None = 0,
    Left = 1,
    Middle = 2,
    Right = 3,
    X1 = 4,
    X2 = 5,
};

struct MouseButtonInput {
    MouseButton button = MouseButton::None;
    bool pressed = false;
};

struct MouseWheelInput {
    int32_t x = 0;
    int32_t y = 0;
};

// On streams 1 and 2 the wire keeps 16 signed bits of each coordinate.
struct MouseMotionInput {
    int32_t x = 0;
    int32_t y = 0;
    uint8_t stream = 0;
    bool relative = false;
    bool synthetic = false; // relative motion made from absolute positions, which the client scales; not sent
};

struct GamepadButtonInput {
    uint32_t gamepad = 0;
    uint32_t button = 0;
    bool pressed = false;
};

struct GamepadAxisInput {
    uint32_t gamepad = 0;
    uint32_t axis = 0;
    int16_t value = 0;
};

struct GamepadUnplugInput {
    uint32_t gamepad = 0;
};

struct GamepadStateInput {
    uint32_t gamepad = 0;
    uint16_t buttons = 0;
    int16_t left_x = 0;
    int16_t left_y = 0;
    int16_t right_x = 0;
    int16_t right_y = 0;
    uint8_t left_trigger = 0;
    uint8_t right_trigger = 0;
};

// Releases every key and mouse button that the guest holds.
struct ResetInput {};

enum PenState : uint32_t {
    PEN_STATE_OUT_OF_RANGE = 0x01,
    PEN_STATE_TOUCHING = 0x02,
    PEN_STATE_INVERTED = 0x04,
    PEN_STATE_ERASER = 0x08,
    PEN_STATE_BARREL_1 = 0x10,
    PEN_STATE_BARREL_2 = 0x20,
    PEN_STATE_TIP = 0x40,
    PEN_STATE_DOUBLE_CLICK = 0x80,
};

struct PenInput {
    uint32_t flags = 0; // PenState bits
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t pressure = 0; // 0 to 1024
    uint16_t rotation = 0;
    uint8_t stream = 0;
    int8_t tilt_x = 0; // degrees
    int8_t tilt_y = 0;
};

// Trivially copyable, like all of its alternatives.
using StreamInput = std::variant<KeyInput, MouseButtonInput, MouseWheelInput, MouseMotionInput, GamepadButtonInput,
                                 GamepadAxisInput, GamepadUnplugInput, GamepadStateInput, ResetInput, PenInput>;
