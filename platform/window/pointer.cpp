// The messages of the mouse, legacy and raw, and of the pen.

#include "app/object.h"
#include "window/messages.h"

#include <windowsx.h>

#include <algorithm>
#include <bit>

namespace {

constexpr float ABSOLUTE_RANGE = 65535;

// How a button's transition appears in a raw record and as a message.
struct Transition {
    USHORT raw_flag;
    UINT message;
    WORD xbutton;
    TSQ_Button button;
    bool pressed;
};

constexpr Transition TRANSITIONS[] = {
    {RI_MOUSE_LEFT_BUTTON_DOWN, WM_LBUTTONDOWN, 0, TSQ_BUTTON_LEFT, true},
    {RI_MOUSE_LEFT_BUTTON_UP, WM_LBUTTONUP, 0, TSQ_BUTTON_LEFT, false},
    {RI_MOUSE_MIDDLE_BUTTON_DOWN, WM_MBUTTONDOWN, 0, TSQ_BUTTON_MIDDLE, true},
    {RI_MOUSE_MIDDLE_BUTTON_UP, WM_MBUTTONUP, 0, TSQ_BUTTON_MIDDLE, false},
    {RI_MOUSE_RIGHT_BUTTON_DOWN, WM_RBUTTONDOWN, 0, TSQ_BUTTON_RIGHT, true},
    {RI_MOUSE_RIGHT_BUTTON_UP, WM_RBUTTONUP, 0, TSQ_BUTTON_RIGHT, false},
    {RI_MOUSE_BUTTON_4_DOWN, WM_XBUTTONDOWN, XBUTTON1, TSQ_BUTTON_X1, true},
    {RI_MOUSE_BUTTON_4_UP, WM_XBUTTONUP, XBUTTON1, TSQ_BUTTON_X1, false},
    {RI_MOUSE_BUTTON_5_DOWN, WM_XBUTTONDOWN, XBUTTON2, TSQ_BUTTON_X2, true},
    {RI_MOUSE_BUTTON_5_UP, WM_XBUTTONUP, XBUTTON2, TSQ_BUTTON_X2, false},
};

// The system makes mouse messages of a pen's strokes, which the application already gets as pen events.
bool pen_active(const TSQ_App &app)
{
    return app.input.pen_enabled && app.pointer.pen_in_range;
}

void button_message(app_window &window, const Transition &transition, TSQ_Event &event)
{
    if (transition.button == TSQ_BUTTON_LEFT && pen_active(*window.app))
        return;

    POINT at{};
    GetCursorPos(&at);
    ScreenToClient(window.hwnd, &at);
    event.type = TSQ_EVENT_BUTTON;
    event.button = {transition.button, at.x, at.y, transition.pressed};
    window.app->pointer.buttons_down[transition.button] = transition.pressed;
}

void move_message(app_window &window, LPARAM position, TSQ_Event &event)
{
    TSQ_App &app = *window.app;
    if (std::exchange(app.pointer.skip_next_move, false) || pen_active(app))
        return;
    if (app.input.relative_mouse && !app_is_foreground(window.hwnd))
        return;

    event.type = TSQ_EVENT_MOTION;
    event.motion = {GET_X_LPARAM(position), GET_Y_LPARAM(position), false, false};
}

// Tablets and remote sessions report positions, in 65,535ths of the screen; touch reports pixels.
POINT absolute_position(const RAWMOUSE &mouse, bool touch)
{
    if (touch)
        return {mouse.lLastX, mouse.lLastY};
    const bool all_screens = mouse.usFlags & MOUSE_VIRTUAL_DESKTOP;
    const int width = GetSystemMetrics(all_screens ? SM_CXVIRTUALSCREEN : SM_CXSCREEN);
    const int height = GetSystemMetrics(all_screens ? SM_CYVIRTUALSCREEN : SM_CYSCREEN);
    return {static_cast<LONG>(mouse.lLastX / ABSOLUTE_RANGE * width),
            static_cast<LONG>(mouse.lLastY / ABSOLUTE_RANGE * height)};
}

void raw_motion(PointerState &pointer, const RAWMOUSE &mouse, TSQ_Event &event)
{
    if (!(mouse.usFlags & MOUSE_MOVE_ABSOLUTE)) {
        event.type = TSQ_EVENT_MOTION;
        event.motion = {mouse.lLastX, mouse.lLastY, true, false};
        return;
    }

    const POINT at = absolute_position(mouse, pointer.touch_in_range);
    if (const std::optional<POINT> last = std::exchange(pointer.last_absolute, at)) {
        event.type = TSQ_EVENT_MOTION;
        event.motion = {at.x - last->x, at.y - last->y, true, true};
    }
}

// A mouse reports its physical buttons, whichever way round the user has set them. Records without a device, such as
// a touchpad's, have been through that setting already.
USHORT logical_button_flags(const RAWINPUT &record)
{
    constexpr USHORT LEFT = RI_MOUSE_LEFT_BUTTON_DOWN | RI_MOUSE_LEFT_BUTTON_UP;
    constexpr USHORT RIGHT = RI_MOUSE_RIGHT_BUTTON_DOWN | RI_MOUSE_RIGHT_BUTTON_UP;
    constexpr int LEFT_TO_RIGHT = std::countr_zero(RIGHT) - std::countr_zero(LEFT);

    const USHORT flags = record.data.mouse.usButtonFlags;
    if (!record.header.hDevice || !GetSystemMetrics(SM_SWAPBUTTON))
        return flags;
    return (flags & ~(LEFT | RIGHT)) | (flags & LEFT) << LEFT_TO_RIGHT | (flags & RIGHT) >> LEFT_TO_RIGHT;
}

// Windows 7 has no pointer messages, and not every system exports these.
std::optional<POINTER_INPUT_TYPE> pointer_type(UINT32 id)
{
    const auto get_type = system_export<decltype(GetPointerType)>(L"user32.dll", "GetPointerType");
    POINTER_INPUT_TYPE type = 0;
    return get_type && get_type(id, &type) ? std::optional{type} : std::nullopt;
}

void pen_update(app_window &window, UINT32 id, TSQ_Event &event)
{
    const auto get_pen_info = system_export<decltype(GetPointerPenInfo)>(L"user32.dll", "GetPointerPenInfo");
    POINTER_PEN_INFO pen{};
    if (pointer_type(id) != PT_PEN || !get_pen_info || !get_pen_info(id, &pen))
        return;

    POINT at = pen.pointerInfo.ptPixelLocation;
    ScreenToClient(window.hwnd, &at);

    event.type = TSQ_EVENT_PEN;
    event.pen.flags = (pen.pointerInfo.pointerFlags & POINTER_FLAG_INRANGE ? 0 : TSQ_PEN_FLAG_OUT_OF_RANGE) |
                      (pen.pointerInfo.pointerFlags & POINTER_FLAG_INCONTACT ? TSQ_PEN_FLAG_TOUCHING : 0) |
                      (pen.penFlags & PEN_FLAG_INVERTED ? TSQ_PEN_FLAG_INVERTED : 0) |
                      (pen.penFlags & PEN_FLAG_ERASER ? TSQ_PEN_FLAG_ERASER : 0);
    event.pen.x = static_cast<uint16_t>(std::max(at.x, 0L));
    event.pen.y = static_cast<uint16_t>(std::max(at.y, 0L));
    event.pen.pressure = static_cast<uint16_t>(pen.pressure);
    event.pen.rotation = static_cast<uint16_t>(pen.rotation);
    event.pen.tilt_x = static_cast<int8_t>(pen.tiltX);
    event.pen.tilt_y = static_cast<int8_t>(pen.tiltY);
}

} // namespace

void app_mouse_message(app_window &window, UINT message, WPARAM wparam, LPARAM lparam, TSQ_Event &event)
{
    if (message == WM_MOUSEMOVE)
        return move_message(window, lparam, event);

    if (message == WM_MOUSEWHEEL || message == WM_MOUSEHWHEEL) {
        event.type = TSQ_EVENT_SCROLL;
        (message == WM_MOUSEWHEEL ? event.scroll.y : event.scroll.x) = GET_WHEEL_DELTA_WPARAM(wparam);
        return;
    }

    const WORD xbutton = GET_XBUTTON_WPARAM(wparam) == XBUTTON1 ? XBUTTON1 : XBUTTON2;
    for (const Transition &transition : TRANSITIONS) {
        if (transition.message == message && (!transition.xbutton || transition.xbutton == xbutton))
            return button_message(window, transition, event);
    }
}

void app_mouse_ri_input(app_window &window, const RAWINPUT &record, TSQ_Event &event)
{
    const RAWMOUSE &mouse = record.data.mouse;
    if (mouse.lLastX != 0 || mouse.lLastY != 0)
        raw_motion(window.app->pointer, mouse, event);

    const USHORT button_flags = logical_button_flags(record);
    const auto replay = [&](USHORT raw_flag, UINT message, WORD detail) {
        if (button_flags & raw_flag)
            app_class_proc(window.hwnd, message, MAKEWPARAM(0, detail), 0);
    };
    for (const Transition &transition : TRANSITIONS)
        replay(transition.raw_flag, transition.message, transition.xbutton);
    replay(RI_MOUSE_WHEEL, WM_MOUSEWHEEL, mouse.usButtonData);
    replay(RI_MOUSE_HWHEEL, WM_MOUSEHWHEEL, mouse.usButtonData);
}

void app_pen_message(app_window &window, UINT message, WPARAM wparam, TSQ_Event &event)
{
    PointerState &pointer = window.app->pointer;
    switch (message) {
    case WM_POINTERENTER:
        if (const auto type = pointer_type(GET_POINTERID_WPARAM(wparam))) {
            pointer.pen_in_range = type == PT_PEN;
            pointer.touch_in_range = type == PT_TOUCH || type == PT_TOUCHPAD;
        }
        break;
    case WM_POINTERLEAVE:
        pointer.pen_in_range = false;
        pointer.touch_in_range = false;
        break;
    case WM_POINTERUPDATE:
        if (window.app->input.pen_enabled)
            pen_update(window, GET_POINTERID_WPARAM(wparam), event);
        break;
    }
}
