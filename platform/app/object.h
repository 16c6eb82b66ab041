// The app object, and what its files share.
//
// Other threads touch only the atomic fields and, under `webview_lock`, a window's web view. That lock is never held
// across a callback or a call into the browser.
#pragma once

#include "app/tray_icon.h"
#include "hid/device.h"
#include "hid/state.h"
#include "hid/xinput.h"
#include "tesqua/app.h"
#include "tesqua/thread.h"
#include "tesqua/win32.h"
#include "window/record.h"

#include <array>
#include <atomic>
#include <bitset>
#include <optional>
#include <unordered_map>

constexpr wchar_t WINDOW_CLASS_NAME[] = L"TSQ_Window";

using UniqueIcon = Unique<HICON, DestroyIcon>;

// What the application asked for. The loop applies it whenever `version` has moved.
struct InputState {
    std::atomic<uint64_t> version = 0;
    std::atomic<TSQ_InputMode> mode = TSQ_INPUT_MODE_NORMAL;
    std::atomic<TSQ_Cursor> cursor = TSQ_CURSOR_DEFAULT;
    std::atomic<bool> cursor_hidden = false;
    std::atomic<bool> grab_keyboard = false;
    std::atomic<bool> grab_mouse = false;
    std::atomic<bool> relative_mouse = false;
    std::atomic<bool> pen_enabled = false;

    template <typename T>
    void set(std::atomic<T> &field, T value)
    {
        if (field.exchange(value) != value)
            version++;
    }
};

// What the messages of the mouse, the pen and the touch screen have said so far.
struct PointerState {
    RECT pin{}; // The one pixel that holds the cursor in relative mode.
    std::optional<POINT> last_absolute;
    std::bitset<TSQ_BUTTON_X2 + 1> buttons_down;
    bool pen_in_range = false;
    bool touch_in_range = false;
    bool skip_next_move = false;
};

struct Hotkeys {
    std::unordered_map<uint32_t, uint32_t> app;    // By modifiers and key.
    std::unordered_map<uint32_t, uint32_t> global; // By the id registered with the system.
    bool global_suppressed = false;
};

struct TSQ_App {
    TSQ_AppFlag flags = 0;
    TSQ_AppFunc app_func = nullptr;
    TSQ_EventFunc event_func = nullptr;
    TSQ_WndProcFunc message_hook = nullptr;
    void *opaque = nullptr;
    uint32_t timeout = 0;

    HINSTANCE instance = nullptr;
    UniqueModule shcore; // Held for the monitors' DPI, which Windows before 8.1 cannot tell.
    UniqueIcon big_icon;
    UniqueIcon small_icon;
    ATOM window_class = 0;
    std::array<app_window, TSQ_WINDOW_MAX> windows;
    Mutex webview_lock;

    InputState input;
    uint64_t applied_version = 0;
    PointerState pointer;
    UniqueIcon custom_cursor;
    HHOOK keyboard_hook = nullptr;
    Hotkeys hotkeys;
    Tray tray;
    std::atomic<DWORD> own_clipboard_sequence = 0;

    XInput xinput;
    Unique<HidContext *, tsq_hid_destroy> hid;
    ControllerStates controller_states;
};

inline void app_deliver(TSQ_App *app, const TSQ_Event &event)
{
    app->event_func(&event, app->opaque);
}

// The window that is in the foreground and can be seen, if it is one of the app's.
app_window *app_get_focused_window(TSQ_App *app);

// Each brings one piece of the system's state in line with the input state.
void app_apply_clip(TSQ_App *app, bool active);
void app_apply_mouse_ri(TSQ_App *app, bool active);
void app_apply_cursor(TSQ_App *app, bool active);
void app_apply_keyboard_state(TSQ_App *app, bool active);

// The Windows keys that are down but hidden from the system by the keyboard grab.
TSQ_Mod app_grabbed_mods();

// Reports the release of buttons that were let go outside the app's windows.
void app_release_lost_buttons(TSQ_App *app);

// Turns the press of an app hotkey into an event of `type`, and its release into none.
void app_kb_to_hotkey(TSQ_App *app, TSQ_Event &event, TSQ_EventType type);

// Whether another program changed the clipboard since the last call.
bool app_clipboard_changed(TSQ_App *app);

HidContext *app_hid_create(TSQ_App *app);
