// Controller drivers: from a device's reports to the standard state, and from rumble to its output reports.
// They know nothing of the system, which they reach through a HidPort, and are told the time.
#pragma once

#include "tesqua/bytes.h"
#include "tesqua/controller.h"

#include <any>

struct HidPort {
    void *device;
    void (*write)(void *device, Bytes report);
    // The buffer begins with the id of the feature report to read.
    bool (*read_feature)(void *device, MutableBytes buffer);
    // Parses by the device's own report descriptor, into buttons and values in the descriptor's order.
    bool (*parse)(void *device, Bytes report, TSQ_ControllerEvent &state);
};

struct HidPad {
    uint32_t id = 0;
    uint16_t vendor_id = 0;
    uint16_t product_id = 0;
    uint16_t input_report_length = 0;
    HidPort port{};
    std::any driver_state;

    void write(Bytes report) const { port.write(port.device, report); }

    // The driver's own record, made on first use.
    template <typename State>
    State &state()
    {
        State *state = std::any_cast<State>(&driver_state);
        return state ? *state : driver_state.emplace<State>();
    }
};

// `parse` fills the buttons, their count and the six values, and tells whether the report held a state. A driver
// without the need or the means leaves `init` or `rumble` null.
struct HidDriver {
    TSQ_Controller type;
    void (*init)(HidPad &pad, double now_ms);
    bool (*parse)(HidPad &pad, Bytes report, double now_ms, TSQ_ControllerEvent &state);
    void (*rumble)(HidPad &pad, uint16_t low, uint16_t high);
};

extern const HidDriver HID_NINTENDO;
extern const HidDriver HID_DUALSHOCK4;
extern const HidDriver HID_DUALSENSE;
extern const HidDriver HID_STADIA;
extern const HidDriver HID_XBOX_BT;
extern const HidDriver HID_XINPUT;

TSQ_Controller tsq_hid_driver_type(const HidPad &pad);
void tsq_hid_driver_init(HidPad &pad, double now_ms);

// Fills a zeroed state. False for a report that holds none, or is too short for what it claims to be.
bool tsq_hid_driver_state(HidPad &pad, Bytes report, double now_ms, TSQ_ControllerEvent &state);
void tsq_hid_driver_rumble(HidPad &pad, uint16_t low, uint16_t high);
