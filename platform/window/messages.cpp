#include "window/messages.h"

#include "app/object.h"
#include "tesqua/file.h"
#include "tesqua/text.h"
#include "webview/webview.h"

#include <shellapi.h>

#include <cstddef>

namespace {

constexpr UINT RAW_INPUT_SIZE = 32768;
constexpr UINT PATH_UNITS = 1280;

void deliver(app_window &window, const TSQ_Event &event)
{
    webview_event(window, event);
    app_deliver(window.app, event);
}

bool read_raw_input(app_window &window, HRAWINPUT handle, TSQ_Event &event)
{
    union {
        RAWINPUT input;
        uint8_t bytes[RAW_INPUT_SIZE];
    } record;
    UINT capacity = sizeof record;
    const UINT size = GetRawInputData(handle, RID_INPUT, &record, &capacity, sizeof(RAWINPUTHEADER));
    if (size == 0 || size == UINT(-1))
        return false;

    const RAWINPUT &input = record.input;
    if (input.header.dwType == RIM_TYPEMOUSE) {
        app_mouse_ri_input(window, input, event);
    } else if (input.header.dwType == RIM_TYPEHID) {
        ByteReader in{{record.bytes, size}};
        in.skip(offsetof(RAWINPUT, data.hid.bRawData));
        if (const Bytes report = in.bytes(input.data.hid.dwSizeHid); in.ok())
            tsq_hid_report(window.app->hid, input.header.hDevice, report);
    }
    return true;
}

// Only the first file of a drop is reported.
void deliver_drop(app_window &window, HDROP handle)
{
    const Unique<HDROP, DragFinish> drop{handle};
    wchar_t path[PATH_UNITS];
    if (!DragQueryFileW(drop, 0, path, PATH_UNITS))
        return;
    SetForegroundWindow(window.hwnd);

    const std::string name = narrow(path);
    size_t size = 0;
    const Heap<void> contents{TSQ_ReadFile(name.c_str(), &size)};
    if (!contents)
        return;

    TSQ_Event event{};
    event.type = TSQ_EVENT_DROP;
    event.window = window.id;
    event.drop = {name.c_str(), contents, size};
    deliver(window, event);
}

// A change of display mode can leave a window with its old borders until it is moved.
void nudge(HWND hwnd)
{
    RECT rect;
    if (!GetWindowRect(hwnd, &rect))
        return;
    for (const LONG left : {rect.left + 1, rect.left})
        SetWindowPos(hwnd, nullptr, left, rect.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
}

void window_message(TSQ_App *app, UINT message, WPARAM wparam, TSQ_Event &event)
{
    switch (message) {
    case WM_MOVE:
        event.type = TSQ_EVENT_MOVE;
        break;
    case WM_SIZE:
        app->input.version++;
        event.type = TSQ_EVENT_SIZE;
        break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        app->input.version++;
        event.type = TSQ_EVENT_FOCUS;
        event.focus = message == WM_SETFOCUS;
        break;
    case WM_CLOSE:
        event.type = TSQ_EVENT_CLOSE;
        break;
    case WM_ENDSESSION:
        // The session ends only when the system says so. Asked beforehand, the answer is yes, but another program may
        // still object, and the session then goes on with this one in it.
        if (wparam)
            event.type = TSQ_EVENT_QUIT;
        break;
    case WM_HOTKEY:
        if (!app->hotkeys.global_suppressed) {
            const auto hotkey = app->hotkeys.global.find(static_cast<uint32_t>(wparam));
            event.type = TSQ_EVENT_HOTKEY;
            event.hotkey = hotkey != app->hotkeys.global.end() ? hotkey->second : 0;
        }
        break;
    case WM_CLIPBOARDUPDATE:
        if (app_clipboard_changed(app))
            event.type = TSQ_EVENT_CLIPBOARD;
        break;
    }
}

// Serves the messages that ask for an action and raise no event of their own. Gives the result of those that need no
// default processing.
std::optional<LRESULT> serve(app_window &window, UINT message, WPARAM wparam, LPARAM lparam)
{
    TSQ_App *app = window.app;
    switch (message) {
    case WM_SETCURSOR:
        if (LOWORD(lparam) != HTCLIENT)
            break;
        app_apply_cursor(app, TSQ_AppIsActive(app));
        return TRUE;
    case WM_GETMINMAXINFO:
        reinterpret_cast<MINMAXINFO *>(lparam)->ptMinTrackSize = window.min_size;
        return 0;
    case WM_DISPLAYCHANGE:
        nudge(window.hwnd);
        break;
    case WM_DPICHANGED:
        // Aware of each monitor's scale, the window sizes itself: Windows suggests the rectangle that keeps its size in
        // points on the new monitor. A full-screen window keeps to the monitor it covers.
        if (!TSQ_WindowIsFullscreen(app, window.id)) {
            const RECT &suggested = *reinterpret_cast<const RECT *>(lparam);
            SetWindowPos(window.hwnd, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                         suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
        }
        return 0;
    case WM_INPUT_DEVICE_CHANGE:
        if (wparam == GIDC_ARRIVAL)
            xip_enable_slots(app->xinput);
        tsq_hid_device_change(app->hid, wparam, reinterpret_cast<HANDLE>(lparam));
        break;
    case WM_DROPFILES:
        deliver_drop(window, reinterpret_cast<HDROP>(wparam));
        return 0;
    case WEBVIEW_FLUSH_MESSAGE:
        webview_flush(window);
        return 0;
    }
    return std::nullopt;
}

LRESULT app_custom_hwnd_proc(app_window &window, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    TSQ_App *app = window.app;
    if (app->message_hook) {
        bool handled = false;
        const LRESULT result = app->message_hook(app, window.id, hwnd, message, wparam, lparam, &handled, app->opaque);
        if (handled)
            return result;
    }
    if (const std::optional<LRESULT> result = serve(window, message, wparam, lparam))
        return *result;

    TSQ_Event event{};
    event.window = window.id;
    if (message == WM_INPUT && !read_raw_input(window, reinterpret_cast<HRAWINPUT>(lparam), event))
        log_last_error("GetRawInputData");
    window_message(app, message, wparam, event);
    app_keyboard_message(window, message, wparam, lparam, event);
    app_mouse_message(window, message, wparam, lparam, event);
    app_pen_message(window, message, wparam, event);
    app_tray_message(app, message, wparam, lparam, event);

    if (event.type != TSQ_EVENT_NONE)
        deliver(window, event);

    // A zero would object to every log-off and shut-down.
    if (message == WM_QUERYENDSESSION)
        return TRUE;
    // What the application has seen, the system does not act on: Alt+F4 is a key like any other. The pen is the
    // exception, since the system makes the cursor follow it, and so is raw input, which the system cleans up after.
    const bool consumed = event.type != TSQ_EVENT_NONE && event.type != TSQ_EVENT_PEN && message != WM_INPUT;
    return consumed ? 0 : DefWindowProcW(hwnd, message, wparam, lparam);
}

} // namespace

LRESULT CALLBACK app_class_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        auto *window = static_cast<app_window *>(reinterpret_cast<CREATESTRUCTW *>(lparam)->lpCreateParams);
        window->hwnd = hwnd;
        SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(window));
    } else if (message == WM_DESTROY) {
        PostQuitMessage(0);
    } else if (auto *window = reinterpret_cast<app_window *>(GetWindowLongPtrW(hwnd, 0))) {
        return app_custom_hwnd_proc(*window, hwnd, message, wparam, lparam);
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}
