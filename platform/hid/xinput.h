// The four controller slots of XInput.
#pragma once

#include "hid/state.h"
#include "tesqua/app.h"
#include "tesqua/win32.h"

#include <xinput.h>

#include <array>

// Filled by an export that the SDK does not declare. Only the ids are known; the rest is room to spare.
struct XInputBusInformation {
    uint16_t vendor_id;
    uint16_t product_id;
    uint32_t reserved[15];
};

struct XInputSlot {
    bool disabled = false; // Asking an empty slot is slow, so it is left alone until some device arrives.
    bool connected = false;
    DWORD packet = 0;
    XInputBusInformation bus{};
};

// Windows 7 has no XInput 1.4. Without it, or without the functions of state, every slot reads as empty.
struct XInput {
    std::array<XInputSlot, XUSER_MAX_COUNT> slots;
    UniqueModule library;
    decltype(&XInputGetState) get_state = nullptr;
    decltype(&XInputSetState) set_state = nullptr;
    DWORD(WINAPI *get_bus_information)(DWORD slot, XInputBusInformation *information) = nullptr;
};

XInput xip_create();
void xip_enable_slots(XInput &xinput);

// Delivers an event for each pad that changed or went away.
void xip_poll(XInput &xinput, ControllerStates &states, TSQ_EventFunc deliver, void *opaque);
void xip_rumble(const XInput &xinput, uint32_t slot, uint16_t low, uint16_t high);
