#include "app/object.h"
#include "tesqua/text.h"
#include "window/messages.h"

namespace {

static_assert(TSQ_KEY_EXTENDED == KF_EXTENDED, "a key is the low nine bits of a message's key flags");

struct ModifierKey {
    int vk;
    TSQ_Mod mod;
    bool toggles;
};

constexpr ModifierKey MODIFIER_KEYS[] = {
    {VK_LSHIFT, TSQ_MOD_LSHIFT, false},  {VK_RSHIFT, TSQ_MOD_RSHIFT, false}, {VK_LCONTROL, TSQ_MOD_LCTRL, false},
    {VK_RCONTROL, TSQ_MOD_RCTRL, false}, {VK_LMENU, TSQ_MOD_LALT, false},    {VK_RMENU, TSQ_MOD_RALT, false},
    {VK_LWIN, TSQ_MOD_LWIN, false},      {VK_RWIN, TSQ_MOD_RWIN, false},     {VK_CAPITAL, TSQ_MOD_CAPS, true},
    {VK_NUMLOCK, TSQ_MOD_NUM, true},
};

constexpr BYTE KEY_DOWN = 0x80;
constexpr BYTE KEY_TOGGLED = 0x01;
constexpr size_t VIRTUAL_KEYS = 256;

// The thread's key state as its messages have brought it, as GetKeyState() reads it key by key: each of those calls is
// a trip to the system, and a key's message would make ten.
TSQ_Mod current_mods()
{
    TSQ_Mod mods = app_grabbed_mods();
    BYTE states[VIRTUAL_KEYS];
    if (!GetKeyboardState(states))
        return mods;
    for (const ModifierKey &key : MODIFIER_KEYS)
        if (states[key.vk] & (key.toggles ? KEY_TOGGLED : KEY_DOWN))
            mods |= key.mod;
    return mods;
}

void key_message(app_window &window, WPARAM vk, LPARAM lparam, TSQ_Event &event)
{
    const WORD flags = HIWORD(lparam);
    const auto key = static_cast<TSQ_Key>(flags & (KF_EXTENDED | 0xFF));
    const bool pressed = !(flags & KF_UP);

    // The system reports only the release of this key.
    if (key == TSQ_KEY_PRINT_SCREEN && !pressed)
        app_class_proc(window.hwnd, WM_KEYDOWN, vk, MAKELONG(LOWORD(lparam), flags & ~KF_UP));

    event.type = TSQ_EVENT_KEY;
    event.key = {key, current_mods(), static_cast<uint32_t>(vk), pressed};
    app_kb_to_hotkey(window.app, event, TSQ_EVENT_HOTKEY);
}

void char_message(wchar_t unit, TSQ_Event &event)
{
    if (IS_HIGH_SURROGATE(unit) || IS_LOW_SURROGATE(unit))
        return;
    event.type = TSQ_EVENT_TEXT;
    copy_text(event.text, narrow({&unit, 1}));
}

} // namespace

void app_keyboard_message(app_window &window, UINT message, WPARAM wparam, LPARAM lparam, TSQ_Event &event)
{
    switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        key_message(window, wparam, lparam, event);
        break;
    case WM_CHAR:
        char_message(static_cast<wchar_t>(wparam), event);
        break;
    }
}
