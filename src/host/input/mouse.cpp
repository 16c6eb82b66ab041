#include "host/input/mouse.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <utility>

namespace {

struct Button {
    MouseButton id;
    int virtual_key;
    DWORD down;
    DWORD up;
    DWORD data;
};

constexpr std::array<Button, 5> BUTTONS{{
    {MouseButton::Left, VK_LBUTTON, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, 0},
    {MouseButton::Middle, VK_MBUTTON, MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP, 0},
    {MouseButton::Right, VK_RBUTTON, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, 0},
    {MouseButton::X1, VK_XBUTTON1, MOUSEEVENTF_XDOWN, MOUSEEVENTF_XUP, XBUTTON1},
    {MouseButton::X2, VK_XBUTTON2, MOUSEEVENTF_XDOWN, MOUSEEVENTF_XUP, XBUTTON2},
}};

INPUT mouse_input(DWORD flags, DWORD data = 0, LONG dx = 0, LONG dy = 0)
{
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi = {dx, dy, data, flags, 0, static_cast<ULONG_PTR>(GetMessageExtraInfo())};
    return input;
}

void send_input(INPUT input)
{
    SendInput(1, &input, sizeof input);
}

bool system_cursor_hidden()
{
    CURSORINFO info{};
    info.cbSize = sizeof info;
    return GetCursorInfo(&info) && !(info.flags & CURSOR_SHOWING);
}

// Absolute input divides the virtual screen into 65536 steps. Windows rounds down on the way back to pixels, so this
// rounds up.
LONG to_absolute(int32_t position, int32_t begin, int32_t end, int origin_metric, int extent_metric)
{
    constexpr int64_t STEPS = 65536;
    int32_t pixel = begin - GetSystemMetrics(origin_metric) + std::clamp(position, 0, std::max(end - begin - 1, 0));
    int32_t extent = std::max(GetSystemMetrics(extent_metric), 1);
    return static_cast<LONG>((pixel * STEPS + extent - 1) / extent);
}

LONG distance(int32_t from, int32_t to)
{
    return static_cast<LONG>(int64_t{to} - from);
}

} // namespace

void inject_mouse_button(GuestMouse &mouse, const MouseButtonInput &input)
{
    auto button = std::ranges::find(BUTTONS, input.button, &Button::id);
    if (button == BUTTONS.end())
        return;

    auto held = mouse.buttons_down[static_cast<size_t>(button - BUTTONS.begin())];
    if (input.pressed || held)
        send_input(mouse_input(input.pressed ? button->down : button->up, button->data));
    held = input.pressed;
}

void inject_mouse_wheel(const MouseWheelInput &input)
{
    INPUT events[2];
    UINT count = 0;
    if (input.y)
        events[count++] = mouse_input(MOUSEEVENTF_WHEEL, static_cast<DWORD>(input.y));
    if (input.x)
        events[count++] = mouse_input(MOUSEEVENTF_HWHEEL, static_cast<DWORD>(input.x));
    if (count)
        SendInput(count, events, sizeof(INPUT));
}

void inject_mouse_motion(GuestMouse &mouse, const MouseMotionInput &input, const PointerTarget &target)
{
    std::optional<GuestMouse::Position> last = std::exchange(mouse.last_position, std::nullopt);

    if (input.relative) {
        send_input(mouse_input(MOUSEEVENTF_MOVE, 0, input.x, input.y));
    } else if (target.cursor_hidden || system_cursor_hidden()) {
        mouse.last_position = {input.x, input.y};
        if (last)
            send_input(mouse_input(MOUSEEVENTF_MOVE, 0, distance(last->x, input.x), distance(last->y, input.y)));
    } else {
        const DesktopRect &output = target.output;
        send_input(mouse_input(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK, 0,
                               to_absolute(input.x, output.left, output.right, SM_XVIRTUALSCREEN, SM_CXVIRTUALSCREEN),
                               to_absolute(input.y, output.top, output.bottom, SM_YVIRTUALSCREEN, SM_CYVIRTUALSCREEN)));
    }
}

void inject_release_buttons(GuestMouse &mouse)
{
    for (const Button &button : BUTTONS)
        inject_mouse_button(mouse, {button.id, false});
}

void inject_release_system_buttons()
{
    for (const Button &button : BUTTONS)
        if (GetAsyncKeyState(button.virtual_key) < 0)
            send_input(mouse_input(button.up, button.data));
}
