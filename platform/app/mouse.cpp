// The state of the mouse: its grab, relative mode and the buttons that are held.

#include "app/object.h"

namespace {

constexpr USHORT USAGE_PAGE_GENERIC_DESKTOP = 1;
constexpr USHORT USAGE_MOUSE = 2;

bool reports_deltas(const InputState &input)
{
    return input.relative_mouse && input.mode != TSQ_INPUT_MODE_CONTROLLER;
}

void confine_to_client_area(HWND hwnd)
{
    RECT area;
    if (!GetClientRect(hwnd, &area))
        return;
    MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT *>(&area), 2);
    ClipCursor(&area);
}

// The asynchronous key state is that of the physical buttons, whichever way round the user has set them.
int virtual_key(TSQ_Button button)
{
    constexpr int KEYS[] = {0, VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2};
    if (button <= TSQ_BUTTON_RIGHT && GetSystemMetrics(SM_SWAPBUTTON))
        return button == TSQ_BUTTON_LEFT ? VK_RBUTTON : VK_LBUTTON;
    return KEYS[button];
}

} // namespace

void app_apply_clip(TSQ_App *app, bool active)
{
    if (active && reports_deltas(app->input))
        ClipCursor(&app->pointer.pin);
    else if (!active || !app->input.grab_mouse || app->input.mode != TSQ_INPUT_MODE_NORMAL)
        ClipCursor(nullptr);
    else if (const app_window *window = app_get_focused_window(app))
        confine_to_client_area(window->hwnd);
}

void app_apply_mouse_ri(TSQ_App *app, bool active)
{
    const bool raw = active && reports_deltas(app->input) && !app->pointer.pen_in_range;
    // Leaving raw input makes the cursor jump, which is no motion of the user's.
    if (!raw)
        app->pointer.skip_next_move = true;

    const RAWINPUTDEVICE mouse{USAGE_PAGE_GENERIC_DESKTOP, USAGE_MOUSE,
                               static_cast<DWORD>(raw ? RIDEV_NOLEGACY : RIDEV_REMOVE), nullptr};
    if (!RegisterRawInputDevices(&mouse, 1, sizeof mouse))
        log_last_error("RegisterRawInputDevices");
}

void app_release_lost_buttons(TSQ_App *app)
{
    for (TSQ_Button button : {TSQ_BUTTON_LEFT, TSQ_BUTTON_RIGHT, TSQ_BUTTON_MIDDLE, TSQ_BUTTON_X1, TSQ_BUTTON_X2}) {
        if (!app->pointer.buttons_down[button] || GetAsyncKeyState(virtual_key(button)) < 0)
            continue;
        app->pointer.buttons_down[button] = false;

        TSQ_Event event{};
        event.type = TSQ_EVENT_BUTTON;
        event.button.button = button;
        app_deliver(app, event);
    }
}

void TSQ_AppGrabMouse(TSQ_App *app, bool grab)
{
    app->input.set(app->input.grab_mouse, grab);
}

void TSQ_AppSetInputMode(TSQ_App *app, TSQ_InputMode mode)
{
    app->input.set(app->input.mode, mode);
}

TSQ_InputMode TSQ_AppGetInputMode(TSQ_App *app)
{
    return app->input.mode;
}

void TSQ_AppSetPenEnabled(TSQ_App *app, bool enabled)
{
    app->input.pen_enabled = enabled;
}

bool TSQ_AppIsPenEnabled(TSQ_App *app)
{
    return app->input.pen_enabled;
}

bool TSQ_AppGetRelativeMouse(TSQ_App *app)
{
    return app->input.relative_mouse;
}

void TSQ_AppSetRelativeMouse(TSQ_App *app, bool relative)
{
    if (app->input.relative_mouse.exchange(relative) != relative) {
        POINT at{};
        GetCursorPos(&at);
        app->pointer.pin = {at.x, at.y, at.x + 1, at.y + 1};
        app->pointer.last_absolute.reset();
    }

    const bool active = TSQ_AppIsActive(app);
    app_apply_mouse_ri(app, active);
    app_apply_cursor(app, active);
    app_apply_clip(app, active);
}

void TSQ_WindowMoveCursor(TSQ_App *app, TSQ_Window window, int32_t x, int32_t y)
{
    const HWND hwnd = TSQ_WindowGetNative(app, window);
    if (!hwnd)
        return;

    ClipCursor(nullptr);
    if (POINT at{x, y}; ClientToScreen(hwnd, &at))
        SetCursorPos(at.x, at.y);
    TSQ_AppSetRelativeMouse(app, false);
}
