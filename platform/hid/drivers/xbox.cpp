// Xbox controllers that appear as plain HID devices: over Bluetooth, and wired.

#include "hid/driver.h"
#include "hid/state.h"

namespace {

constexpr uint16_t SERIES_PRODUCT_ID = 0x0B13;

constexpr uint8_t STATE_REPORT = 0x01;
constexpr uint8_t GUIDE_REPORT = 0x02;
constexpr uint8_t RUMBLE_REPORT = 0x03;

constexpr double RUMBLE_INTERVAL_MS = 50;
constexpr double RUMBLE_REFRESH_MS = 2000; // The motors stop by themselves a little later.

// clang-format off
constexpr ButtonMasks BLUETOOTH_BUTTONS = {
    button_bit(0, 3), button_bit(0, 0), button_bit(0, 1), button_bit(0, 4), // X, A, B, Y
    button_bit(0, 6), button_bit(0, 7), 0, 0, // shoulders, triggers
    button_bit(2, 0), button_bit(1, 3), button_bit(1, 5), button_bit(1, 6), // view, menu, sticks
    button_bit(1, 4), // guide
};
// clang-format on

// The Series pad has its share button where the others have the view button.
constexpr ButtonMasks SERIES_BUTTONS = [] {
    ButtonMasks masks = BLUETOOTH_BUTTONS;
    masks[TSQ_PAD_EXTRA_1] = masks[TSQ_PAD_BACK];
    masks[TSQ_PAD_BACK] = button_bit(1, 2);
    return masks;
}();

// clang-format off
constexpr ButtonMasks WIRED_BUTTONS = {
    button_bit(1, 6), button_bit(1, 4), button_bit(1, 5), button_bit(1, 7), // X, A, B, Y
    button_bit(1, 0), button_bit(1, 1), 0, 0, // shoulders, triggers
    button_bit(0, 5), button_bit(0, 4), button_bit(0, 6), button_bit(0, 7), // back, start, sticks
    button_bit(1, 2), button_bit(0, 0), button_bit(0, 3), button_bit(0, 1), button_bit(0, 2), // guide, d-pad
};
// clang-format on

struct Bluetooth {
    bool rumble_changed = true;
    double last_rumble_ms = 0;
    uint16_t low = 0;
    uint16_t high = 0;
    // Some firmware sends the guide button in a report of its own, and then never sets its bit in the state.
    bool guide_report_pressed = false;
};

// Flipping the top bit centres an unsigned axis; flipping all the others as well turns it over.
void read_sticks(ByteReader &in, uint16_t x_flip, TSQ_ControllerEvent &state)
{
    for (const TSQ_PadAxis x_axis : {TSQ_AXIS_LEFT_X, TSQ_AXIS_RIGHT_X}) {
        hid_set_stick(x_axis, static_cast<int16_t>(in.u16le() ^ x_flip), state);
        hid_set_stick(static_cast<TSQ_PadAxis>(x_axis + 1), static_cast<int16_t>(in.u16le() ^ ~x_flip), state);
    }
}

bool read_bluetooth_state(HidPad &pad, ByteReader &in, TSQ_ControllerEvent &state)
{
    const bool series = pad.product_id == SERIES_PRODUCT_ID;
    read_sticks(in, 0x8000, state);
    const int16_t left_trigger = in.u16le() >> 2;
    hid_set_triggers(left_trigger, in.u16le() >> 2, state);

    const uint8_t hat = in.u8(); // 0 is neutral, and the directions count from 1.
    hid_set_buttons(static_cast<uint32_t>(in.little_endian(3)), series ? SERIES_BUTTONS : BLUETOOTH_BUTTONS, state);
    tsq_hid_hat(hat - 1u, state);
    hid_buttons_from_triggers(state);
    state.buttons[TSQ_PAD_GUIDE] |= pad.state<Bluetooth>().guide_report_pressed;
    state.button_count = TSQ_STANDARD_BUTTONS + series;
    return in.ok();
}

void send_rumble_when_due(HidPad &pad, double now_ms)
{
    Bluetooth &driver = pad.state<Bluetooth>();
    const double elapsed = now_ms - driver.last_rumble_ms;
    const bool running = driver.low != 0 || driver.high != 0;
    if (!(driver.rumble_changed && elapsed > RUMBLE_INTERVAL_MS) && !(running && elapsed > RUMBLE_REFRESH_MS))
        return;

    const auto low = static_cast<uint8_t>(driver.low >> 8);
    const auto high = static_cast<uint8_t>(driver.high >> 8);
    pad.write(std::to_array<uint8_t>({RUMBLE_REPORT, 0x0F, 0x00, 0x00, low, high, 0xFF, 0x00, 0x00}));
    driver.last_rumble_ms = now_ms;
    driver.rumble_changed = false;
}

bool bluetooth_parse(HidPad &pad, Bytes report, double now_ms, TSQ_ControllerEvent &state)
{
    ByteReader in{report};
    const uint8_t id = in.u8();
    if (id == GUIDE_REPORT && in.remaining() > 0)
        pad.state<Bluetooth>().guide_report_pressed = in.u8() & 1;
    const bool parsed = id == STATE_REPORT && read_bluetooth_state(pad, in, state);

    send_rumble_when_due(pad, now_ms);
    return parsed;
}

void bluetooth_rumble(HidPad &pad, uint16_t low, uint16_t high)
{
    Bluetooth &driver = pad.state<Bluetooth>();
    driver.rumble_changed |= low != driver.low || high != driver.high;
    driver.low = low;
    driver.high = high;
}

bool wired_parse(HidPad &, Bytes report, double, TSQ_ControllerEvent &state)
{
    ByteReader in{report};
    in.skip(2);
    hid_set_buttons(in.u16le(), WIRED_BUTTONS, state);
    state.button_count = TSQ_STANDARD_BUTTONS;

    const uint8_t left_trigger = in.u8();
    hid_set_triggers(left_trigger, in.u8(), state);
    hid_buttons_from_triggers(state);
    read_sticks(in, 0, state);
    return in.ok();
}

} // namespace

const HidDriver HID_XBOX_BT = {TSQ_CONTROLLER_XBOX_BT, nullptr, bluetooth_parse, bluetooth_rumble};
const HidDriver HID_XINPUT = {TSQ_CONTROLLER_XINPUT_HID, nullptr, wired_parse, nullptr};
