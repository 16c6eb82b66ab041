#include "app/pointer_claims.h"

namespace {

uint32_t bit_of(TSQ_Button button)
{
    return button <= TSQ_BUTTON_X2 ? 1u << button : 0;
}

bool take_button(PointerClaims &claims, const TSQ_ButtonEvent &button, bool covered)
{
    const uint32_t bit = bit_of(button.button);
    if (button.pressed) {
        (covered ? claims.interface_buttons : claims.host_buttons) |= bit;
        (covered ? claims.host_buttons : claims.interface_buttons) &= ~bit;
        return covered;
    }
    if (claims.interface_buttons & bit) {
        claims.interface_buttons &= ~bit;
        return true;
    }
    if (claims.host_buttons & bit) {
        claims.host_buttons &= ~bit;
        return false;
    }
    return covered;
}

bool take_motion(const PointerClaims &claims, bool covered)
{
    if (claims.host_buttons)
        return false;
    return claims.interface_buttons || covered;
}

bool take_pen(PointerClaims &claims, const TSQ_PenEvent &pen, bool covered)
{
    const bool touching = pen.flags & TSQ_PEN_FLAG_TOUCHING;
    if (claims.pen_on_interface || claims.pen_on_host) {
        const bool interface = claims.pen_on_interface;
        if (!touching)
            claims.pen_on_interface = claims.pen_on_host = false;
        return interface;
    }
    if (touching)
        (covered ? claims.pen_on_interface : claims.pen_on_host) = true;
    return covered;
}

} // namespace

bool pointer_claims_take(PointerClaims &claims, const TSQ_Event &event, bool covered)
{
    switch (event.type) {
    case TSQ_EVENT_BUTTON:
        return take_button(claims, event.button, covered);
    case TSQ_EVENT_MOTION:
        return take_motion(claims, covered);
    case TSQ_EVENT_PEN:
        return take_pen(claims, event.pen, covered);
    default:
        return covered;
    }
}
