#include "tesqua/window.h"

#include "app/object.h"
#include "tesqua/text.h"
#include "tesqua/webview.h"
#include "window/messages.h"
#include "window/monitor.h"

#include <shellapi.h>

#include <cstring>

namespace {

constexpr TSQ_Size DEFAULT_SIZE = {800, 600};

app_window *free_record(TSQ_App *app, TSQ_Window wanted)
{
    if (wanted >= 0 && wanted < TSQ_WINDOW_MAX && !app->windows[wanted].hwnd)
        return &app->windows[wanted];
    for (app_window &window : app->windows) {
        if (!window.hwnd)
            return &window;
    }
    return nullptr;
}

Monitor monitor_of_frame(const TSQ_Frame &frame)
{
    return monitor_by_name({frame.screen, strnlen(frame.screen, sizeof frame.screen)});
}

void remember_frame(app_window &window, const TSQ_Frame &frame)
{
    window.frame = frame;
    window.frame.state &= ~TSQ_FRAME_HIDDEN;
}

void place(HWND hwnd, const TSQ_Frame &frame)
{
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (frame.state & TSQ_FRAME_HIDDEN)
        placement.showCmd = SW_HIDE;
    else
        placement.showCmd = frame.state & TSQ_FRAME_MAXIMIZED ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;

    const RECT rect{frame.x, frame.y, static_cast<LONG>(frame.x + frame.width),
                    static_cast<LONG>(frame.y + frame.height)};
    const Monitor monitor = monitor_of_frame(frame);
    placement.rcNormalPosition = workspace_from_screen(monitor, window_rect_from_frame(monitor, rect));
    SetWindowPlacement(hwnd, &placement);
}

HWND create_native(app_window &window, const std::wstring &title)
{
    const auto create = [&](DWORD style, int x, int y, int width, int height) {
        return CreateWindowExW(0, WINDOW_CLASS_NAME, title.c_str(), style, x, y, width, height, nullptr, nullptr,
                               window.app->instance, &window);
    };
    if (!(window.frame.state & TSQ_FRAME_FULLSCREEN))
        return create(WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);

    const RECT screen = monitor_of_frame(window.frame).bounds;
    return create(WS_POPUP, screen.left, screen.top, size_of(screen).width, size_of(screen).height);
}

bool can_be_seen(HWND hwnd)
{
    return hwnd && IsWindowVisible(hwnd) && !IsIconic(hwnd);
}

} // namespace

bool app_is_foreground(HWND hwnd)
{
    return hwnd && GetForegroundWindow() == hwnd && can_be_seen(hwnd);
}

TSQ_Window TSQ_WindowCreate(TSQ_App *app, const char *title, const TSQ_Frame *wanted_frame, TSQ_Window index)
{
    app_window *window = free_record(app, index);
    if (!window) {
        TSQ_Log(__func__, "Maximum windows (TSQ_WINDOW_MAX) of %u reached", TSQ_WINDOW_MAX);
        return TSQ_WINDOW_NONE;
    }

    const TSQ_Frame frame =
        wanted_frame ? *wanted_frame : TSQ_MakeDefaultFrame(0, 0, DEFAULT_SIZE.width, DEFAULT_SIZE.height, 1);
    remember_frame(*window, frame);
    window->was_maximized = frame.state & TSQ_FRAME_MAXIMIZED;
    window->min_size = {};

    const HWND hwnd = create_native(*window, title ? widen(title) : WINDOW_CLASS_NAME);
    window->hwnd = hwnd;
    if (!hwnd) {
        log_last_error("CreateWindowEx");
        return TSQ_WINDOW_NONE;
    }

    const bool hidden = frame.state & TSQ_FRAME_HIDDEN;
    if (!(frame.state & TSQ_FRAME_FULLSCREEN))
        place(hwnd, frame);
    else if (!hidden)
        ShowWindow(hwnd, SW_SHOWNORMAL);
    if (!hidden)
        SetForegroundWindow(hwnd);
    DragAcceptFiles(hwnd, TRUE);

    if (window->id == 0) {
        AddClipboardFormatListener(hwnd);
        tsq_hid_win32_listen(hwnd);
    }
    return window->id;
}

void TSQ_WindowDestroy(TSQ_App *app, TSQ_Window id)
{
    app_window *window = app_get_window(app, id);
    if (!window)
        return;

    if (window == app_get_focused_window(app)) {
        TSQ_AppGrabKeyboard(app, false);
        TSQ_AppGrabMouse(app, false);
    }
    TSQ_WindowDestroyWebView(app, id);
    DestroyWindow(window->hwnd);
    window->hwnd = nullptr;

    // The graphics are another thread's to release; the next window of this id must not inherit them.
    if (window->graphics_api.exchange(0))
        TSQ_Log(__func__, "Window destroyed with GFX still attached");
    window->graphics = nullptr;
}

bool TSQ_WindowExists(TSQ_App *app, TSQ_Window id)
{
    return app_get_window(app, id) != nullptr;
}

HWND TSQ_WindowGetNative(TSQ_App *app, TSQ_Window id)
{
    const app_window *window = app_get_window(app, id);
    return window ? window->hwnd.load() : nullptr;
}

TSQ_Frame TSQ_WindowGetFrame(TSQ_App *app, TSQ_Window id)
{
    const app_window *window = app_get_window(app, id);
    if (!window)
        return {};
    if (TSQ_WindowIsFullscreen(app, id))
        return window->frame;

    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    GetWindowPlacement(window->hwnd, &placement);
    const Monitor monitor = monitor_of_window(window->hwnd);
    const RECT rect = frame_rect_from_window(monitor, screen_from_workspace(monitor, placement.rcNormalPosition));

    const uint32_t state = placement.showCmd == SW_SHOWMAXIMIZED ? TSQ_FRAME_MAXIMIZED : 0;
    TSQ_Frame frame{state, size_of(rect).width, size_of(rect).height, "", rect.left, rect.top};
    copy_text(frame.screen, narrow(monitor.name));
    return frame;
}

void TSQ_WindowSetFrame(TSQ_App *app, TSQ_Window id, const TSQ_Frame *frame)
{
    app_window *window = app_get_window(app, id);
    if (!window)
        return;
    const HWND hwnd = window->hwnd;

    if (frame->state & TSQ_FRAME_FULLSCREEN) {
        remember_frame(*window, *frame);
        const RECT screen = monitor_of_frame(*frame).bounds;
        SetWindowLongPtrW(hwnd, GWL_STYLE, WS_POPUP | WS_VISIBLE);
        SetWindowPos(hwnd, HWND_TOP, screen.left, screen.top, size_of(screen).width, size_of(screen).height,
                     SWP_FRAMECHANGED);
        return;
    }

    // The window keeps its visibility here, so that the placement, which hides or shows it, sees the truth.
    const LONG_PTR visible = GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_VISIBLE;
    SetWindowLongPtrW(hwnd, GWL_STYLE, WS_OVERLAPPEDWINDOW | visible);
    place(hwnd, *frame);
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);

    // The title bar comes back from fullscreen without its icon.
    PostMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(app->big_icon.get()));
    PostMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(app->small_icon.get()));
}

void TSQ_WindowSetFullscreen(TSQ_App *app, TSQ_Window id, bool fullscreen)
{
    if (TSQ_WindowIsFullscreen(app, id) == fullscreen)
        return;
    TSQ_Frame frame = TSQ_WindowGetFrame(app, id);
    frame.state = fullscreen ? frame.state | TSQ_FRAME_FULLSCREEN : frame.state & ~TSQ_FRAME_FULLSCREEN;
    TSQ_WindowSetFrame(app, id, &frame);
}

bool TSQ_WindowIsFullscreen(TSQ_App *app, TSQ_Window id)
{
    const HWND hwnd = TSQ_WindowGetNative(app, id);
    return hwnd && (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_POPUP);
}

bool TSQ_WindowIsVisible(TSQ_App *app, TSQ_Window id)
{
    return can_be_seen(TSQ_WindowGetNative(app, id));
}

void TSQ_WindowActivate(TSQ_App *app, TSQ_Window id, bool active)
{
    app_window *window = app_get_window(app, id);
    if (!window)
        return;
    const HWND hwnd = window->hwnd;

    if (active) {
        if (!can_be_seen(hwnd))
            ShowWindow(hwnd, window->was_maximized ? SW_MAXIMIZE : SW_RESTORE);
        SetForegroundWindow(hwnd);
    } else {
        window->was_maximized = IsZoomed(hwnd);
        ShowWindow(hwnd, SW_HIDE);
    }
}

TSQ_Size TSQ_WindowGetSize(TSQ_App *app, TSQ_Window id)
{
    const HWND hwnd = TSQ_WindowGetNative(app, id);
    RECT client;
    return hwnd && GetClientRect(hwnd, &client) ? size_of(client) : TSQ_Size{};
}

TSQ_Size TSQ_WindowGetScreenSize(TSQ_App *app, TSQ_Window id)
{
    const HWND hwnd = TSQ_WindowGetNative(app, id);
    return hwnd ? size_of(monitor_of_window(hwnd).bounds) : TSQ_Size{};
}

float TSQ_WindowGetScale(TSQ_App *app, TSQ_Window id)
{
    const HWND hwnd = TSQ_WindowGetNative(app, id);
    return hwnd ? monitor_of_window(hwnd).scale : 1.0f;
}

void TSQ_WindowSetMinSize(TSQ_App *app, TSQ_Window id, uint32_t min_width, uint32_t min_height)
{
    if (app_window *window = app_get_window(app, id)) {
        const TSQ_Size size = window_size_from_frame(monitor_of_window(window->hwnd), {min_width, min_height});
        window->min_size = {static_cast<LONG>(size.width), static_cast<LONG>(size.height)};
    }
}
