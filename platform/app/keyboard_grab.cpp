// The low-level hook that hands the shell's own keys to the focused window.

#include "app/object.h"

namespace {

// The hook procedure is given no context. It runs on the app's thread.
HWND hooked_window = nullptr;
TSQ_Mod held_windows_keys = 0;

bool belongs_to_shell(const KBDLLHOOKSTRUCT &key)
{
    switch (key.vkCode) {
    case VK_TAB:
        return key.flags & LLKHF_ALTDOWN;
    case VK_LWIN:
    case VK_RWIN:
    case VK_APPS:
    case VK_ESCAPE:
        return true;
    default:
        return false;
    }
}

LRESULT CALLBACK app_keyboard_hook_proc(int code, WPARAM message, LPARAM data)
{
    const auto *key = reinterpret_cast<const KBDLLHOOKSTRUCT *>(data);
    if (code != HC_ACTION || !hooked_window || !belongs_to_shell(*key))
        return CallNextHookEx(nullptr, code, message, data);

    const bool released = key->flags & LLKHF_UP;
    const TSQ_Mod mod = key->vkCode == VK_LWIN ? TSQ_MOD_LWIN : key->vkCode == VK_RWIN ? TSQ_MOD_RWIN : 0;
    held_windows_keys = released ? held_windows_keys & ~mod : held_windows_keys | mod;

    const WORD key_flags =
        LOBYTE(key->scanCode) | (key->flags & LLKHF_EXTENDED ? KF_EXTENDED : 0) | (released ? KF_UP : 0);
    SendMessageW(hooked_window, static_cast<UINT>(message), 0, MAKELONG(0, key_flags));
    return 1;
}

} // namespace

void app_apply_keyboard_state(TSQ_App *app, bool active)
{
    const bool wanted = active && app->input.grab_keyboard && app->input.mode == TSQ_INPUT_MODE_NORMAL;
    const app_window *window = wanted ? app_get_focused_window(app) : nullptr;

    if (window && !app->keyboard_hook) {
        app->keyboard_hook = SetWindowsHookExW(WH_KEYBOARD_LL, app_keyboard_hook_proc, app->instance, 0);
        if (!app->keyboard_hook)
            log_last_error("SetWindowsHookEx");
    } else if (!window && app->keyboard_hook) {
        if (!UnhookWindowsHookEx(std::exchange(app->keyboard_hook, nullptr)))
            log_last_error("UnhookWindowsHookEx");
        held_windows_keys = 0;
    }
    hooked_window = app->keyboard_hook ? window->hwnd.load() : nullptr;
}

TSQ_Mod app_grabbed_mods()
{
    return held_windows_keys;
}

void TSQ_AppGrabKeyboard(TSQ_App *app, bool grab)
{
    app->input.set(app->input.grab_keyboard, grab);
}
