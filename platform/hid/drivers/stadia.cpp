#include "hid/driver.h"
#include "hid/state.h"

namespace {

constexpr uint8_t AXIS_MIN = 1;

// clang-format off
constexpr ButtonMasks BUTTONS = {
    button_bit(1, 4), button_bit(1, 6), button_bit(1, 5), button_bit(1, 3), // X, A, B, Y
    button_bit(1, 2), button_bit(1, 1), button_bit(0, 2), button_bit(0, 3), // shoulders, triggers
    button_bit(0, 6), button_bit(0, 5), button_bit(1, 0), button_bit(0, 7), // options, menu, sticks
    button_bit(0, 4), 0, 0, 0, 0, button_bit(0, 1), button_bit(0, 0), // home, d-pad, assistant, capture
};
// clang-format on

bool stadia_parse(HidPad &, Bytes report, double, TSQ_ControllerEvent &state)
{
    ByteReader in{report};
    in.skip(1);
    const uint8_t hat = in.u8() & 0x0F;
    hid_set_buttons(in.u16le(), BUTTONS, state);
    tsq_hid_hat(hat, state);
    state.button_count = TSQ_PAD_EXTRA_2 + 1;

    std::array<uint8_t, 4> axes{};
    in.copy_to(axes);
    hid_set_byte_sticks(axes, AXIS_MIN, state);
    const uint8_t left_trigger = in.u8();
    hid_set_triggers(left_trigger, in.u8(), state);
    return in.ok();
}

} // namespace

const HidDriver HID_STADIA = {TSQ_CONTROLLER_STADIA, nullptr, stadia_parse, nullptr};
