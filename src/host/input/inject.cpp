#include "host/input/inject.h"

namespace {

struct Injector {
    GuestInputState &state;
    const MorvekPermissions &allowed;
    const PointerTarget &target;

    void operator()(const KeyInput &key) const
    {
        if (allowed.keyboard)
            inject_key(state.keyboard, key);
        else
            inject_release_keys(state.keyboard);
    }

    void operator()(const MouseButtonInput &button) const
    {
        if (allowed.mouse || !button.pressed)
            inject_mouse_button(state.mouse, button);
    }

    void operator()(const MouseWheelInput &wheel) const
    {
        if (allowed.mouse)
            inject_mouse_wheel(wheel);
    }

    void operator()(const MouseMotionInput &motion) const
    {
        if (allowed.mouse)
            inject_mouse_motion(state.mouse, motion, target);
    }

    void operator()(const PenInput &pen) const
    {
        if (allowed.mouse)
            inject_pen(state.pen, state.mouse, pen, target);
        else
            inject_release_pen(state.pen, state.mouse);
    }

    void operator()(const ResetInput &) const { input_release_denied(state, {}); }

    void operator()(const auto &) const {}
};

} // namespace

GuestInputState::~GuestInputState()
{
    input_release_denied(*this, {});
    inject_restore_locks(keyboard);
}

void input_inject(GuestInputState &state, const StreamInput &input, const MorvekPermissions &allowed,
                  const PointerTarget &target)
{
    std::visit(Injector{state, allowed, target}, input);
}

void input_release_denied(GuestInputState &state, const MorvekPermissions &allowed)
{
    if (!allowed.keyboard)
        inject_release_keys(state.keyboard);
    if (!allowed.mouse) {
        inject_release_pen(state.pen, state.mouse);
        inject_release_buttons(state.mouse);
    }
}
