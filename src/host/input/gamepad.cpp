#include "host/input/gamepad.h"

namespace {

ControllerKey key_of(const MorvekGuest &guest, uint32_t gamepad)
{
    return {guest.id, static_cast<uint8_t>(gamepad)};
}

// The guide button opens the system's and the launchers' own menus, so it is the owner's alone.
struct Injector {
    ControllerPool &pool;
    const MorvekGuest &guest;
    bool allowed;

    void operator()(const GamepadButtonInput &input) const
    {
        if (admit(input.gamepad) && (input.button != PAD_BUTTON_GUIDE || guest.owner))
            controller_button(pool, key_of(guest, input.gamepad), guest.user_id, input.button, input.pressed);
    }

    void operator()(const GamepadStateInput &input) const
    {
        if (admit(input.gamepad) && (!(input.buttons & X360_GUIDE) || guest.owner))
            controller_state(pool, key_of(guest, input.gamepad), guest.user_id, input);
    }

    void operator()(const GamepadAxisInput &input) const
    {
        if (!admit(input.gamepad))
            return;

        // On the wire a single y axis counts downwards.
        const ControllerKey key = key_of(guest, input.gamepad);
        if (input.axis < PAD_STICK_AXES)
            controller_axis(pool, key, input.axis, input.axis % 2 ? -input.value : input.value);
        else if (input.axis < PAD_STICK_AXES + PAD_TRIGGERS)
            controller_trigger(pool, key, input.axis, input.value);
    }

    void operator()(const GamepadUnplugInput &input) const
    {
        controller_release(pool, key_of(guest, input.gamepad), true);
    }

    void operator()(const auto &) const {}

    bool admit(uint32_t gamepad) const
    {
        if (!allowed)
            controller_release(pool, key_of(guest, gamepad), false);
        return allowed;
    }
};

} // namespace

void inject_gamepad(ControllerPool &pool, const MorvekGuest &guest, const StreamInput &input, bool allowed)
{
    std::visit(Injector{pool, guest, allowed}, input);
}

void release_gamepads(ControllerPool &pool, const MorvekGuest &guest)
{
    for (uint32_t gamepad = 0; gamepad <= UINT8_MAX; gamepad++)
        controller_release(pool, key_of(guest, gamepad), false);
}

void inject_gamepad_report(ControllerPool &pool, const MorvekGuest &guest, const GamepadReportMessage &message,
                           bool allowed)
{
    const bool guide = pool.kind == ControllerKind::DualSense && pad_dualsense_guide_held(message.report);
    if (Injector{pool, guest, allowed}.admit(message.gamepad) && (!guide || guest.owner))
        controller_raw_report(pool, key_of(guest, message.gamepad), message.report);
}
