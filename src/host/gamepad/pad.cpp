#include "host/gamepad/pad.h"

#include "host/vusb/gamepads.h"
#include "host/vusb/model.h"

namespace {

void controller_on_x360_feedback(const RumbleCallback &on_rumble, const Xbox360Feedback &feedback)
{
    if (feedback.news == Xbox360Feedback::News::Rumble)
        on_rumble(feedback.large_motor, feedback.small_motor);
}

void controller_on_ds4_output(const RumbleCallback &on_rumble, Bytes report)
{
    constexpr uint8_t OUTPUT_REPORT = 5, HAS_RUMBLE = 0x01;
    constexpr size_t OUTPUT_REPORT_SIZE = 32;

    ByteReader in{report};
    if (report.size() < OUTPUT_REPORT_SIZE || in.u8() != OUTPUT_REPORT || !(in.u8() & HAS_RUMBLE))
        return;

    in.skip(2);
    const uint8_t small_motor = in.u8();
    on_rumble(in.u8(), small_motor);
}

bool plug_usb(VirtualPad &pad, const RumbleCallback &on_rumble)
{
    constexpr char TAG[] = "controller_plug";

    VusbStatus status = VusbStatus::InvalidArgument;
    switch (pad.kind) {
    case ControllerKind::Xbox360:
        status = VirtualXbox360DeviceCreate(pad.device, std::bind_front(controller_on_x360_feedback, on_rumble));
        if (!vusb_succeeded(status))
            TSQ_Log(TAG, "'VirtualXbox360DeviceCreate' failed with error %d", vusb_code(status));
        break;
    case ControllerKind::DualShock4:
        status = VirtualDualShock4DeviceCreate(pad.device, std::bind_front(controller_on_ds4_output, on_rumble));
        if (!vusb_succeeded(status))
            TSQ_Log(TAG, "'VirtualDualShock4DeviceCreate' failed with error %d", vusb_code(status));
        break;
    case ControllerKind::DualSense:
        status = VirtualDualSenseDeviceCreate(pad.device);
        if (!vusb_succeeded(status))
            TSQ_Log(TAG, "'VirtualDualSenseDeviceCreate' failed with error 0x%X Last error: 0x%X", vusb_code(status),
                    static_cast<unsigned>(GetLastError()));
        break;
    }
    return vusb_succeeded(status);
}

bool plug_target(VirtualPad &pad, HANDLE bus, const RumbleCallback &on_rumble)
{
    const bool xbox = pad.kind == ControllerKind::Xbox360;
    pad.target =
        vigem_target_add(bus, xbox ? VigemTargetType::Xbox360Wired : VigemTargetType::DualShock4Wired, on_rumble);
    return pad.target != nullptr;
}

} // namespace

VirtualPad::~VirtualPad()
{
    if (device.driver)
        vusb_model_destroy(device);
}

std::unique_ptr<VirtualPad> controller_plug(ControllerKind kind, HANDLE bus, RumbleCallback on_rumble)
{
    auto pad = std::make_unique<VirtualPad>();
    pad->kind = kind;
    const bool plugged = bus ? plug_target(*pad, bus, on_rumble) : plug_usb(*pad, on_rumble);
    return plugged ? std::move(pad) : nullptr;
}

void controller_send_report(VirtualPad &pad, const PadReport &report)
{
    if (pad.kind == ControllerKind::Xbox360) {
        const auto state = pad_x360_state(report);
        if (pad.target)
            vigem_target_x360_update(*pad.target, state);
        else
            VirtualXbox360DeviceSubmitReport(pad.device, state);
    } else if (pad.kind == ControllerKind::DualShock4) {
        const auto bytes = pad_ds4_usb_report(report);
        if (pad.target)
            vigem_target_ds4_update(*pad.target, bytes);
        else
            VirtualDualShock4DeviceSubmitReport(pad.device, bytes);
    }
}
