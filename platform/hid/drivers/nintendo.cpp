// Switch controllers. They take one packet at a time, so the set-up advances by a step with each report.

#include "hid/driver.h"
#include "hid/state.h"

#include <cmath>

namespace {

constexpr uint8_t SUBCOMMAND_OUTPUT = 0x01;
constexpr uint8_t USB_OUTPUT = 0x80;
constexpr uint8_t SUBCOMMAND_REPLY = 0x21;
constexpr uint8_t FULL_REPORT = 0x30;
constexpr uint8_t SIMPLE_REPORT = 0x3F;
constexpr uint8_t USB_REPLY = 0x81;

constexpr uint8_t USB_HANDSHAKE = 0x02;
constexpr uint8_t USB_HIGH_SPEED = 0x03;
constexpr uint8_t USB_ONLY = 0x04; // Gets no reply.
constexpr uint8_t USB_SETUP[] = {USB_HIGH_SPEED, USB_HANDSHAKE, USB_ONLY};

constexpr uint8_t READ_FLASH = 0x10;
constexpr uint8_t READ_CALIBRATION[] = {READ_FLASH, 0x3D, 0x60, 0x00, 0x00, 0x12}; // 18 bytes from 0x603D
constexpr uint8_t ENABLE_VIBRATION[] = {0x48, 0x01};
constexpr uint8_t USE_FULL_REPORTS[] = {0x03, FULL_REPORT};
constexpr uint8_t USE_SIMPLE_REPORTS[] = {0x03, SIMPLE_REPORT};
constexpr uint8_t SET_HOME_LIGHT[] = {0x38, 0x01, 0xF0, 0xF0, 0x00};
constexpr uint8_t SET_PLAYER_LIGHTS[] = {0x30, 0x01};
constexpr Bytes WIRED_SETUP[] = {READ_CALIBRATION, ENABLE_VIBRATION, USE_FULL_REPORTS, SET_HOME_LIGHT,
                                 SET_PLAYER_LIGHTS};
constexpr Bytes BLUETOOTH_SETUP[] = {READ_CALIBRATION, ENABLE_VIBRATION, USE_SIMPLE_REPORTS, SET_HOME_LIGHT,
                                     SET_PLAYER_LIGHTS};

constexpr uint8_t MOTOR_OFF[] = {0x00, 0x01, 0x40, 0x40};
constexpr uint8_t MOTOR_ON[] = {0x74, 0xBE, 0xBD, 0x6F};

constexpr size_t USB_PACKET_SIZE = 64;
constexpr size_t BLUETOOTH_PACKET_SIZE = 49;
constexpr double REPLY_TIMEOUT_MS = 500;
constexpr double RUMBLE_REFRESH_MS = 500;

// clang-format off
constexpr ButtonMasks FULL_BUTTONS = {
    button_bit(0, 0), button_bit(0, 2), button_bit(0, 3), button_bit(0, 1), // Y, B, A, X
    button_bit(2, 6), button_bit(0, 6), button_bit(2, 7), button_bit(0, 7), // L, R, ZL, ZR
    button_bit(1, 0), button_bit(1, 1), button_bit(1, 3), button_bit(1, 2), // minus, plus, sticks
    button_bit(1, 4), button_bit(2, 1), button_bit(2, 2), button_bit(2, 0), button_bit(2, 3), // home, d-pad
    button_bit(1, 5), // capture
};

constexpr ButtonMasks SIMPLE_BUTTONS = {
    button_bit(0, 2), button_bit(0, 0), button_bit(0, 1), button_bit(0, 3), // Y, B, A, X
    button_bit(0, 4), button_bit(0, 5), button_bit(0, 6), button_bit(0, 7), // L, R, ZL, ZR
    button_bit(1, 0), button_bit(1, 1), button_bit(1, 2), button_bit(1, 3), // minus, plus, sticks
    button_bit(1, 4), 0, 0, 0, 0, button_bit(1, 5), // home, d-pad, capture
};
// clang-format on

// How far an axis travels from its centre; it grows whenever the stick is seen to go further.
struct Travel {
    int16_t min = -16384;
    int16_t max = 16383;
};

struct State {
    bool ready = false; // The last packet was answered or has timed out.
    bool usb = false;
    bool bluetooth = false;
    size_t usb_steps_sent = 0;
    size_t setup_steps_sent = 0;
    uint8_t packet_counter = 0;
    double last_packet_ms = 0;

    bool calibrated = false;
    std::array<int16_t, 4> centers{};
    std::array<Travel, 4> full_travel;
    std::array<Travel, 4> simple_travel;

    bool left_motor = false;
    bool right_motor = false;
    bool rumble_changed = false;
    double last_rumble_ms = 0;
};

// Two 12-bit numbers in three bytes.
std::array<int16_t, 2> read_pair(ByteReader &in)
{
    const uint64_t bits = in.little_endian(3);
    return {static_cast<int16_t>(bits & 0xFFF), static_cast<int16_t>(bits >> 12)};
}

void send(HidPad &pad, ByteWriter &out, size_t size, double now_ms)
{
    out.zeros(size - out.size());
    pad.write(out.written());
    pad.state<State>().last_packet_ms = now_ms;
    pad.state<State>().ready = false;
}

void nintendo_usb_command(HidPad &pad, uint8_t command, double now_ms)
{
    uint8_t packet[USB_PACKET_SIZE];
    ByteWriter out{packet};
    out.u8(USB_OUTPUT);
    out.u8(command);
    send(pad, out, USB_PACKET_SIZE, now_ms);
}

// Every subcommand also carries the state of the motors.
void nintendo_subcommand(HidPad &pad, Bytes subcommand, double now_ms)
{
    State &driver = pad.state<State>();
    uint8_t packet[USB_PACKET_SIZE];
    ByteWriter out{packet};
    out.u8(SUBCOMMAND_OUTPUT);
    out.u8(driver.packet_counter++ % 16);
    out.bytes(driver.left_motor ? MOTOR_ON : MOTOR_OFF);
    out.bytes(driver.right_motor ? MOTOR_ON : MOTOR_OFF);
    out.bytes(subcommand);
    send(pad, out, driver.bluetooth ? BLUETOOTH_PACKET_SIZE : USB_PACKET_SIZE, now_ms);
}

void nintendo_update(HidPad &pad, double now_ms)
{
    State &driver = pad.state<State>();
    if (now_ms - driver.last_packet_ms > REPLY_TIMEOUT_MS) {
        driver.bluetooth |= !driver.usb;
        driver.ready = true;
    }
    if (!driver.usb && !driver.bluetooth)
        return;

    if (driver.ready && driver.usb && driver.usb_steps_sent < std::size(USB_SETUP)) {
        const uint8_t command = USB_SETUP[driver.usb_steps_sent++];
        nintendo_usb_command(pad, command, now_ms);
        driver.ready = command == USB_ONLY;
    }
    if (!driver.ready)
        return;

    const std::span<const Bytes> setup = driver.bluetooth ? BLUETOOTH_SETUP : WIRED_SETUP;
    const bool running = driver.left_motor || driver.right_motor;
    if (driver.setup_steps_sent < setup.size()) {
        nintendo_subcommand(pad, setup[driver.setup_steps_sent++], now_ms);
    } else if (driver.rumble_changed || (running && now_ms - driver.last_rumble_ms > RUMBLE_REFRESH_MS)) {
        nintendo_subcommand(pad, ENABLE_VIBRATION, now_ms);
        driver.last_rumble_ms = now_ms;
        driver.rumble_changed = false;
    }
}

void nintendo_calibration(State &driver, ByteReader &in)
{
    constexpr int16_t ERASED = 0xFFF;
    constexpr float MARGIN = 0.9f; // So that a worn stick still reaches the end of the range.
    struct Layout {
        size_t above, center, below;
    };
    constexpr Layout STICKS[] = {{0, 1, 2}, {5, 3, 4}};

    std::array<std::array<int16_t, 2>, 6> pairs;
    for (auto &pair : pairs) {
        pair = read_pair(in);
        std::ranges::replace(pair, ERASED, int16_t{0});
    }
    if (!in.ok())
        return;

    for (size_t axis = 0; axis < driver.centers.size(); axis++) {
        const Layout &stick = STICKS[axis / 2];
        driver.centers[axis] = pairs[stick.center][axis % 2];
        driver.full_travel[axis].min = static_cast<int16_t>(std::lrint(-pairs[stick.below][axis % 2] * MARGIN));
        driver.full_travel[axis].max = static_cast<int16_t>(std::lrint(pairs[stick.above][axis % 2] * MARGIN));
    }
    driver.calibrated = true;
}

void read_subcommand_reply(State &driver, ByteReader &in)
{
    in.skip(13); // The state of the pad, and an acknowledgement.
    const uint8_t subcommand = in.u8();
    driver.ready |= in.ok();
    if (subcommand == READ_FLASH) {
        in.skip(5); // The address and size that were asked for.
        nintendo_calibration(driver, in);
    }
}

void read_usb_reply(State &driver, ByteReader &in)
{
    const uint8_t command = in.u8();
    const uint8_t detail = in.u8();
    if (in.ok() && (command == USB_HANDSHAKE || command == USB_HIGH_SPEED || detail == USB_ONLY))
        driver.ready = driver.usb = true;
}

void finish_state(const std::array<int, 4> &offsets, std::array<Travel, 4> &travels, TSQ_ControllerEvent &state)
{
    for (size_t axis = 0; axis < offsets.size(); axis++) {
        const auto offset = static_cast<int16_t>(std::clamp(offsets[axis], INT16_MIN, INT16_MAX));
        Travel &travel = travels[axis];
        travel = {std::min(travel.min, offset), std::max(travel.max, offset)};
        state.values[axis] = {TSQ_AXIS_USAGES[axis], offset, travel.min, travel.max};
        hid_axis_centered(state.values[axis]);
    }
    hid_triggers_from_buttons(state);
    state.button_count = TSQ_PAD_EXTRA_1 + 1;
}

bool read_full_report(State &driver, ByteReader &in, TSQ_ControllerEvent &state)
{
    in.skip(2); // Timer and battery.
    hid_set_buttons(static_cast<uint32_t>(in.little_endian(3)), FULL_BUTTONS, state);
    const auto [left_x, left_y] = read_pair(in);
    const auto [right_x, right_y] = read_pair(in);
    if (!in.ok())
        return false;

    const auto &centers = driver.centers;
    finish_state({left_x - centers[0], left_y - centers[1], right_x - centers[2], right_y - centers[3]},
                 driver.full_travel, state);
    return true;
}

bool read_simple_report(State &driver, ByteReader &in, TSQ_ControllerEvent &state)
{
    constexpr int CENTER = 0x8000;
    hid_set_buttons(in.u16le(), SIMPLE_BUTTONS, state);
    tsq_hid_hat(in.u8(), state);
    const std::array offsets{in.u16le() - CENTER, CENTER - in.u16le(), in.u16le() - CENTER, CENTER - in.u16le()};
    if (!in.ok())
        return false;

    finish_state(offsets, driver.simple_travel, state);
    return true;
}

// A pad that does not answer this is on Bluetooth.
void nintendo_init(HidPad &pad, double now_ms)
{
    nintendo_usb_command(pad, USB_HANDSHAKE, now_ms);
}

bool nintendo_parse(HidPad &pad, Bytes report, double now_ms, TSQ_ControllerEvent &state)
{
    State &driver = pad.state<State>();
    ByteReader in{report};
    bool parsed = false;
    switch (in.u8()) {
    case FULL_REPORT:
        parsed = driver.calibrated && read_full_report(driver, in, state);
        break;
    case SIMPLE_REPORT:
        parsed = driver.calibrated && read_simple_report(driver, in, state);
        break;
    case SUBCOMMAND_REPLY:
        read_subcommand_reply(driver, in);
        break;
    case USB_REPLY:
        read_usb_reply(driver, in);
        break;
    }
    nintendo_update(pad, now_ms);
    return parsed;
}

void nintendo_rumble(HidPad &pad, uint16_t low, uint16_t high)
{
    State &driver = pad.state<State>();
    driver.left_motor = low != 0;
    driver.right_motor = high != 0;
    driver.rumble_changed = true;
}

} // namespace

const HidDriver HID_NINTENDO = {TSQ_CONTROLLER_NINTENDO, nintendo_init, nintendo_parse, nintendo_rumble};
