#include "hid/xinput.h"

namespace {

constexpr WORD BUS_INFORMATION_ORDINAL = 104;
constexpr uint16_t DEFAULT_VENDOR_ID = 0x045E;
constexpr WORD GAMEPAD_GUIDE = 0x0400;

// clang-format off
constexpr ButtonMasks BUTTONS = {
    XINPUT_GAMEPAD_X, XINPUT_GAMEPAD_A, XINPUT_GAMEPAD_B, XINPUT_GAMEPAD_Y, // face
    XINPUT_GAMEPAD_LEFT_SHOULDER, XINPUT_GAMEPAD_RIGHT_SHOULDER, 0, 0, // shoulders, triggers
    XINPUT_GAMEPAD_BACK, XINPUT_GAMEPAD_START, XINPUT_GAMEPAD_LEFT_THUMB, XINPUT_GAMEPAD_RIGHT_THUMB, // centre
    GAMEPAD_GUIDE, // guide
    XINPUT_GAMEPAD_DPAD_UP, XINPUT_GAMEPAD_DPAD_RIGHT, XINPUT_GAMEPAD_DPAD_DOWN, XINPUT_GAMEPAD_DPAD_LEFT, // d-pad
};
// clang-format on

void xip_map_state(const XINPUT_GAMEPAD &pad, TSQ_ControllerEvent &state)
{
    hid_set_buttons(pad.wButtons, BUTTONS, state);
    hid_set_stick(TSQ_AXIS_LEFT_X, pad.sThumbLX, state);
    hid_set_stick(TSQ_AXIS_LEFT_Y, pad.sThumbLY, state);
    hid_set_stick(TSQ_AXIS_RIGHT_X, pad.sThumbRX, state);
    hid_set_stick(TSQ_AXIS_RIGHT_Y, pad.sThumbRY, state);
    hid_set_triggers(pad.bLeftTrigger, pad.bRightTrigger, state);
    hid_buttons_from_triggers(state);
}

// Reads one slot, and gives the type of event that `state` is then worth.
TSQ_EventType xip_state(XInput &xinput, ControllerStates &states, TSQ_ControllerEvent &state)
{
    XInputSlot &slot = xinput.slots[state.id];
    XINPUT_STATE reading{};
    if (!xinput.get_state || xinput.get_state(state.id, &reading) != ERROR_SUCCESS) {
        slot.disabled = true;
        return std::exchange(slot.connected, false) ? TSQ_EVENT_DISCONNECT : TSQ_EVENT_NONE;
    }

    if (!std::exchange(slot.connected, true)) {
        slot.bus = {DEFAULT_VENDOR_ID, 0, {}};
        if (const unsigned error = xinput.get_bus_information ? xinput.get_bus_information(state.id, &slot.bus) : 0)
            TSQ_Log(__func__, "'XInputGetBaseBusInformation' failed with error 0x%X", error);
    }
    if (std::exchange(slot.packet, reading.dwPacketNumber) == reading.dwPacketNumber)
        return TSQ_EVENT_NONE;

    state.vendor_id = slot.bus.vendor_id;
    state.product_id = slot.bus.product_id;
    xip_map_state(reading.Gamepad, state);
    return tsq_hid_state_changed(states, state) ? TSQ_EVENT_CONTROLLER : TSQ_EVENT_NONE;
}

} // namespace

XInput xip_create()
{
    XInput xinput;
    xinput.library = load_system_library(L"xinput1_4.dll");
    const bool complete =
        xinput.library && resolve(xinput.library, "XInputGetState", xinput.get_state) &&
        resolve(xinput.library, "XInputSetState", xinput.set_state) &&
        resolve(xinput.library, MAKEINTRESOURCEA(BUS_INFORMATION_ORDINAL), xinput.get_bus_information);
    if (!complete)
        TSQ_Log(__func__, "Failed to load full XInput 1.4 interface");
    return xinput;
}

void xip_enable_slots(XInput &xinput)
{
    for (XInputSlot &slot : xinput.slots)
        slot.disabled = false;
}

void xip_poll(XInput &xinput, ControllerStates &states, TSQ_EventFunc deliver, void *opaque)
{
    for (uint32_t id = 0; id < xinput.slots.size(); id++) {
        if (xinput.slots[id].disabled)
            continue;

        TSQ_Event event{};
        event.controller.type = TSQ_CONTROLLER_XINPUT;
        event.controller.id = id;
        event.controller.button_count = TSQ_STANDARD_BUTTONS;
        event.controller.value_count = TSQ_STANDARD_VALUES;
        event.type = xip_state(xinput, states, event.controller);
        if (event.type != TSQ_EVENT_NONE)
            deliver(&event, opaque);
    }
}

void xip_rumble(const XInput &xinput, uint32_t slot, uint16_t low, uint16_t high)
{
    if (xinput.slots[slot].disabled || !xinput.set_state)
        return;
    XINPUT_VIBRATION vibration{low, high};
    if (const unsigned error = xinput.set_state(slot, &vibration))
        TSQ_Log(__func__, "'XInputSetState' failed with error 0x%X", error);
}
