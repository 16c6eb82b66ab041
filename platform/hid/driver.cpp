#include "hid/driver.h"

#include "hid/state.h"

namespace {

bool generic_parse(HidPad &pad, Bytes report, double, TSQ_ControllerEvent &state)
{
    if (!pad.port.parse(pad.port.device, report, state))
        return false;
    tsq_hid_default_map(state);
    return true;
}

constexpr HidDriver HID_GENERIC = {TSQ_CONTROLLER_GENERIC_HID, nullptr, generic_parse, nullptr};

struct KnownDevice {
    uint16_t vendor_id;
    uint16_t product_id;
    const HidDriver &driver;
};

constexpr KnownDevice KNOWN_DEVICES[] = {
    {0x057E, 0x2006, HID_NINTENDO},   {0x057E, 0x2007, HID_NINTENDO},   {0x057E, 0x2009, HID_NINTENDO},
    {0x057E, 0x2017, HID_NINTENDO},   {0x054C, 0x05C4, HID_DUALSHOCK4}, {0x054C, 0x09CC, HID_DUALSHOCK4},
    {0x054C, 0x0BA0, HID_DUALSHOCK4}, {0x054C, 0x0CE6, HID_DUALSENSE},  {0x18D1, 0x9400, HID_STADIA},
    {0x045E, 0x02E0, HID_XBOX_BT},    {0x045E, 0x02FD, HID_XBOX_BT},    {0x045E, 0x0B05, HID_XBOX_BT},
    {0x045E, 0x0B13, HID_XBOX_BT},    {0x045E, 0x028E, HID_XINPUT},     {0x045E, 0x028F, HID_XINPUT},
    {0x045E, 0x0291, HID_XINPUT},     {0x045E, 0x02A0, HID_XINPUT},     {0x045E, 0x02A1, HID_XINPUT},
    {0x045E, 0x02DD, HID_XINPUT},     {0x045E, 0x02E3, HID_XINPUT},     {0x045E, 0x02EA, HID_XINPUT},
    {0x045E, 0x02FF, HID_XINPUT},     {0x045E, 0x0719, HID_XINPUT},     {0x044F, 0xB326, HID_XINPUT},
    {0x046D, 0xC21D, HID_XINPUT},     {0x0E6F, 0x02A0, HID_XINPUT},
};

const HidDriver &driver_of(const HidPad &pad)
{
    for (const KnownDevice &device : KNOWN_DEVICES) {
        if (device.vendor_id == pad.vendor_id && device.product_id == pad.product_id)
            return device.driver;
    }
    return HID_GENERIC;
}

} // namespace

TSQ_Controller tsq_hid_driver_type(const HidPad &pad)
{
    return driver_of(pad).type;
}

void tsq_hid_driver_init(HidPad &pad, double now_ms)
{
    if (const auto init = driver_of(pad).init)
        init(pad, now_ms);
}

bool tsq_hid_driver_state(HidPad &pad, Bytes report, double now_ms, TSQ_ControllerEvent &state)
{
    const HidDriver &driver = driver_of(pad);
    if (!driver.parse(pad, report, now_ms, state))
        return false;

    state.type = driver.type;
    state.id = pad.id;
    state.vendor_id = pad.vendor_id;
    state.product_id = pad.product_id;
    state.value_count = std::max(state.value_count, TSQ_STANDARD_VALUES);
    return true;
}

void tsq_hid_driver_rumble(HidPad &pad, uint16_t low, uint16_t high)
{
    if (const auto rumble = driver_of(pad).rumble)
        rumble(pad, low, high);
}
