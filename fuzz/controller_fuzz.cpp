// A device of each family that sends whatever reports it likes, and a generic one with whatever descriptor.

#include "fuzz.h"
#include "hid/driver.h"
#include "hid/state.h"

namespace {

constexpr uint32_t DEVICES[] = {0x057E2009, 0x054C09CC, 0x054C0CE6, 0x18D19400, 0x045E0B13, 0x045E028E, 0};

bool parse(void *, Bytes report, TSQ_ControllerEvent &state)
{
    ByteReader in{report};
    state.button_count = in.u8() % (TSQ_CONTROLLER_BUTTON_MAX + 1);
    while (in.remaining() && state.value_count < TSQ_CONTROLLER_VALUE_MAX) {
        state.values[state.value_count++] = {in.u8(), static_cast<int16_t>(in.u16le()),
                                             static_cast<int16_t>(in.u16le()), static_cast<int16_t>(in.u16le())};
    }
    return true;
}

} // namespace

void fuzz(Bytes input)
{
    ByteReader in{input};
    const uint32_t ids = DEVICES[in.u8() % std::size(DEVICES)];
    HidPad pad{32, static_cast<uint16_t>(ids >> 16), static_cast<uint16_t>(ids), in.u8()};
    pad.port = {nullptr, [](void *, Bytes) {}, [](void *, MutableBytes) { return false; }, parse};

    ControllerStates states;
    double now_ms = 0;
    tsq_hid_driver_init(pad, now_ms);
    while (in.remaining()) {
        now_ms += in.u8() * 4;
        TSQ_ControllerEvent state{};
        if (!tsq_hid_driver_state(pad, in.bytes(in.u8()), now_ms, state))
            continue;
        require(state.button_count <= TSQ_CONTROLLER_BUTTON_MAX && state.value_count <= TSQ_CONTROLLER_VALUE_MAX);
        if (tsq_hid_state_changed(states, state))
            tsq_hid_driver_rumble(pad, state.values[0].data, state.values[1].data);
    }
}
