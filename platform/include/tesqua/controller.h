// Game controllers. Every device, over XInput or HID, reports its state in one standard layout.
#pragma once

#include <cstddef>
#include <cstdint>

struct TSQ_App;

enum TSQ_Controller : uint32_t {
    TSQ_CONTROLLER_GENERIC_HID = 0,
    TSQ_CONTROLLER_XINPUT = 1,
    TSQ_CONTROLLER_NINTENDO = 2,
    TSQ_CONTROLLER_DUALSHOCK4 = 3,
    TSQ_CONTROLLER_DUALSENSE = 4,
    TSQ_CONTROLLER_STADIA = 5,
    TSQ_CONTROLLER_XBOX_BT = 6,
    TSQ_CONTROLLER_XINPUT_HID = 7,
};

// Indices into TSQ_ControllerEvent::buttons. A generic pad's further buttons follow the d-pad.
enum TSQ_PadButton : uint8_t {
    TSQ_PAD_WEST,
    TSQ_PAD_SOUTH,
    TSQ_PAD_EAST,
    TSQ_PAD_NORTH,
    TSQ_PAD_LEFT_SHOULDER,
    TSQ_PAD_RIGHT_SHOULDER,
    TSQ_PAD_LEFT_TRIGGER,
    TSQ_PAD_RIGHT_TRIGGER,
    TSQ_PAD_BACK,
    TSQ_PAD_START,
    TSQ_PAD_LEFT_STICK,
    TSQ_PAD_RIGHT_STICK,
    TSQ_PAD_GUIDE,
    TSQ_PAD_UP,
    TSQ_PAD_RIGHT,
    TSQ_PAD_DOWN,
    TSQ_PAD_LEFT,
    TSQ_PAD_EXTRA_1,
    TSQ_PAD_EXTRA_2,
};

// Indices into TSQ_ControllerEvent::values. Sticks span -32768..32767, right and up positive; triggers 0..255.
enum TSQ_PadAxis : uint8_t {
    TSQ_AXIS_LEFT_X,
    TSQ_AXIS_LEFT_Y,
    TSQ_AXIS_RIGHT_X,
    TSQ_AXIS_RIGHT_Y,
    TSQ_AXIS_LEFT_TRIGGER,
    TSQ_AXIS_RIGHT_TRIGGER,
};

// Usages of the HID generic desktop page.
constexpr uint16_t TSQ_USAGE_X = 0x30;
constexpr uint16_t TSQ_USAGE_Y = 0x31;
constexpr uint16_t TSQ_USAGE_Z = 0x32;
constexpr uint16_t TSQ_USAGE_RX = 0x33;
constexpr uint16_t TSQ_USAGE_RY = 0x34;
constexpr uint16_t TSQ_USAGE_RZ = 0x35;
constexpr uint16_t TSQ_USAGE_SLIDER = 0x36;
constexpr uint16_t TSQ_USAGE_DIAL = 0x37;
constexpr uint16_t TSQ_USAGE_WHEEL = 0x38;
constexpr uint16_t TSQ_USAGE_HAT = 0x39;

// The usage that each TSQ_PadAxis carries.
constexpr uint16_t TSQ_AXIS_USAGES[] = {TSQ_USAGE_X,  TSQ_USAGE_Y,  TSQ_USAGE_Z,
                                        TSQ_USAGE_RZ, TSQ_USAGE_RX, TSQ_USAGE_RY};

constexpr uint8_t TSQ_STANDARD_BUTTONS = 17;
constexpr uint8_t TSQ_STANDARD_VALUES = 6;
constexpr uint8_t TSQ_CONTROLLER_BUTTON_MAX = 64;
constexpr uint8_t TSQ_CONTROLLER_VALUE_MAX = 16;

struct TSQ_ControllerValue {
    uint16_t usage;
    int16_t data;
    int16_t min;
    int16_t max;

    bool operator==(const TSQ_ControllerValue &) const = default;
};

// XInput pads have the ids 0 to 3; HID controllers count from 32, and their ids are never reused.
struct TSQ_ControllerEvent {
    bool buttons[TSQ_CONTROLLER_BUTTON_MAX];
    TSQ_ControllerValue values[TSQ_CONTROLLER_VALUE_MAX];
    TSQ_Controller type;
    uint32_t id;
    uint16_t vendor_id;
    uint16_t product_id;
    uint8_t button_count;
    uint8_t value_count;
};

// These are for the app's thread only, and do nothing for an unknown id.

// `low` drives the left (strong) motor, `high` the right (weak) one.
void TSQ_AppRumbleController(TSQ_App *app, uint32_t id, uint16_t low, uint16_t high);

// Writes an output report to a HID controller, blocking for up to a second.
void TSQ_AppWriteControllerReport(TSQ_App *app, uint32_t id, const void *report, size_t size);

// The driver of a HID controller; TSQ_CONTROLLER_GENERIC_HID for any other id.
TSQ_Controller TSQ_AppGetControllerType(TSQ_App *app, uint32_t id);

// The device path of a HID controller, in scratch memory; null for any other id.
const char *TSQ_AppGetControllerDeviceName(TSQ_App *app, uint32_t id);
