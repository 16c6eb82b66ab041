// The DualShock 4 and the DualSense, over USB and Bluetooth.

#include "hid/driver.h"
#include "hid/state.h"
#include "tesqua/crypto.h"

#include <functional>
#include <utility>

namespace {

constexpr uint8_t DS4_USB_INPUT = 0x01;
constexpr uint8_t DS4_BLUETOOTH_REPORT = 0x11;
constexpr uint8_t DS4_PAIRING_FEATURE = 0x12;
constexpr size_t DS4_USB_OUTPUT_SIZE = 32;
constexpr uint8_t DUALSENSE_BLUETOOTH_REPORT = 0x31;
constexpr size_t DUALSENSE_USB_OUTPUT_SIZE = 48;
constexpr size_t BLUETOOTH_REPORT_SIZE = 78;

// Of three bytes, the first of which begins with the hat.
// clang-format off
constexpr ButtonMasks BUTTONS = {
    button_bit(0, 4), button_bit(0, 5), button_bit(0, 6), button_bit(0, 7), // square, cross, circle, triangle
    button_bit(1, 0), button_bit(1, 1), button_bit(1, 2), button_bit(1, 3), // L1, R1, L2, R2
    button_bit(1, 4), button_bit(1, 5), button_bit(1, 6), button_bit(1, 7), // share, options, L3, R3
    button_bit(2, 0), 0, 0, 0, 0, button_bit(2, 1), // home, d-pad, touchpad
};
// clang-format on

struct State {
    bool bluetooth = false;
    bool initialized = false;
};

void read_sticks(ByteReader &in, TSQ_ControllerEvent &state)
{
    std::array<uint8_t, 4> axes{};
    in.copy_to(axes);
    hid_set_byte_sticks(axes, 0, state);
}

void read_buttons(ByteReader &in, TSQ_ControllerEvent &state)
{
    const auto word = static_cast<uint32_t>(in.little_endian(3));
    hid_set_buttons(word, BUTTONS, state);
    tsq_hid_hat(word & 0x0F, state);
    state.button_count = TSQ_PAD_EXTRA_1 + 1;
}

void read_triggers(ByteReader &in, TSQ_ControllerEvent &state)
{
    const uint8_t left = in.u8();
    hid_set_triggers(left, in.u8(), state);
}

// The DualShock 4's layout, which a DualSense also speaks over Bluetooth until it is spoken to.
bool read_basic_layout(ByteReader &in, TSQ_ControllerEvent &state)
{
    read_sticks(in, state);
    read_buttons(in, state);
    read_triggers(in, state);
    return in.ok();
}

// Pads the report to its size and sends it. Over Bluetooth it ends in a checksum that also covers the header which
// the transport puts before it.
void send_output(const HidPad &pad, ByteWriter &out, bool bluetooth, size_t usb_size)
{
    constexpr uint8_t TRANSPORT_HEADER = 0xA2;
    out.zeros((bluetooth ? BLUETOOTH_REPORT_SIZE - sizeof(uint32_t) : usb_size) - out.size());
    if (bluetooth)
        out.u32le(TSQ_CRC32(TSQ_CRC32(0, &TRANSPORT_HEADER, 1), out.written().data(), out.size()));
    pad.write(out.written());
}

void ds4_output(HidPad &pad, uint16_t low, uint16_t high)
{
    constexpr uint8_t USB_HEADER[] = {0x05, 0x07, 0x00, 0x00};
    constexpr uint8_t BLUETOOTH_HEADER[] = {DS4_BLUETOOTH_REPORT, 0xC4, 0x00, 0x03, 0x00, 0x00};
    constexpr uint8_t LIGHT_BAR[] = {0x00, 0x00, 0x40};

    const bool bluetooth = pad.state<State>().bluetooth;
    uint8_t report[BLUETOOTH_REPORT_SIZE];
    ByteWriter out{report};
    out.bytes(bluetooth ? Bytes{BLUETOOTH_HEADER} : Bytes{USB_HEADER});
    out.u8(high >> 8);
    out.u8(low >> 8);
    out.bytes(LIGHT_BAR);
    send_output(pad, out, bluetooth, DS4_USB_OUTPUT_SIZE);
}

void ds4_init(HidPad &pad, double)
{
    // Only a wired pad has this report.
    std::array<uint8_t, 65> pairing{DS4_PAIRING_FEATURE};
    const bool answered = pad.port.read_feature(pad.port.device, pairing);
    pad.state<State>().bluetooth = !answered && std::all_of(pairing.begin() + 1, pairing.end(), std::logical_not{});
    ds4_output(pad, 0, 0);
}

bool ds4_parse(HidPad &, Bytes report, double, TSQ_ControllerEvent &state)
{
    ByteReader in{report};
    const uint8_t id = in.u8();
    if (id == DS4_BLUETOOTH_REPORT)
        in.skip(2);
    else if (id != DS4_USB_INPUT)
        return false;
    return read_basic_layout(in, state);
}

void dualsense_output(HidPad &pad, uint16_t low, uint16_t high)
{
    constexpr uint8_t HEADER[] = {0x02, 0x03, 0x14};
    constexpr size_t UNUSED_EFFECTS_SIZE = 39;
    constexpr uint8_t LIGHTS[] = {0x00, 0xFF, 0x00, 0xFF};

    const bool bluetooth = pad.state<State>().bluetooth;
    uint8_t report[BLUETOOTH_REPORT_SIZE];
    ByteWriter out{report};
    if (bluetooth)
        out.u8(DUALSENSE_BLUETOOTH_REPORT);
    out.bytes(HEADER);
    out.u8(high >> 8);
    out.u8(low >> 8);
    out.zeros(UNUSED_EFFECTS_SIZE);
    out.bytes(LIGHTS);
    send_output(pad, out, bluetooth, DUALSENSE_USB_OUTPUT_SIZE);
}

void dualsense_init(HidPad &pad, double)
{
    pad.state<State>().bluetooth = pad.input_report_length == BLUETOOTH_REPORT_SIZE;
    dualsense_output(pad, 0, 0);
}

bool dualsense_parse(HidPad &pad, Bytes report, double now_ms, TSQ_ControllerEvent &state)
{
    // A pad that has only just arrived may not have listened yet.
    if (!std::exchange(pad.state<State>().initialized, true)) {
        dualsense_init(pad, now_ms);
        return false;
    }

    ByteReader in{report};
    const uint8_t id = in.u8();
    if (pad.state<State>().bluetooth) {
        if (id != DUALSENSE_BLUETOOTH_REPORT)
            return read_basic_layout(in, state);
        in.skip(1);
    }
    read_sticks(in, state);
    read_triggers(in, state);
    in.skip(1);
    read_buttons(in, state);
    return in.ok();
}

} // namespace

const HidDriver HID_DUALSHOCK4 = {TSQ_CONTROLLER_DUALSHOCK4, ds4_init, ds4_parse, ds4_output};
const HidDriver HID_DUALSENSE = {TSQ_CONTROLLER_DUALSENSE, dualsense_init, dualsense_parse, dualsense_output};
