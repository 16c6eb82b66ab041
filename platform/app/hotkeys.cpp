#include "app/object.h"
#include "tesqua/text.h"

#include <cstring>

namespace {

struct ModifierGroup {
    TSQ_Mod mods;
    UINT system_flag;
    const char *label;
};

constexpr ModifierGroup MODIFIER_GROUPS[] = {
    {TSQ_MOD_WIN, MOD_WIN, "Win+"},
    {TSQ_MOD_CTRL, MOD_CONTROL, "Ctrl+"},
    {TSQ_MOD_ALT, MOD_ALT, "Alt+"},
    {TSQ_MOD_SHIFT, MOD_SHIFT, "Shift+"},
};

constexpr int KEY_NAME_SIZE = 8;
constexpr UINT EXTENDED_PREFIX = 0xE000;

uint32_t combination(TSQ_Mod mods, TSQ_Key key)
{
    return (mods & ~(TSQ_MOD_CAPS | TSQ_MOD_NUM)) << 16 | key;
}

// The system's four modifier flags above its virtual key, which is also the id that the hotkey is registered with: an
// application's ids must lie in 0x0000 to 0xBFFF. 0 when the layout has no such key.
uint32_t app_hotkey_code(TSQ_Mod mods, TSQ_Key key)
{
    // The extended keys, such as Print Screen and the keypad's slash, are told apart by their prefix.
    const UINT low = LOBYTE(key);
    const UINT scan_code = (key & KF_EXTENDED) ? EXTENDED_PREFIX | low : low;
    const UINT vk = MapVirtualKeyW(scan_code, MAPVK_VSC_TO_VK);
    UINT flags = 0;
    for (const ModifierGroup &group : MODIFIER_GROUPS) {
        if (mods & group.mods)
            flags |= group.system_flag;
    }
    return vk ? flags << 8 | vk : 0;
}

void app_unregister_global_hotkeys(TSQ_App *app)
{
    const HWND hwnd = TSQ_WindowGetNative(app, 0);
    for (const auto &[code, id] : std::exchange(app->hotkeys.global, {})) {
        if (hwnd && !UnregisterHotKey(hwnd, code))
            log_last_error("UnregisterHotKey");
    }
}

} // namespace

void TSQ_AppSetHotkey(TSQ_App *app, TSQ_HotkeyScope scope, TSQ_Mod mods, TSQ_Key key, uint32_t id)
{
    if (key == TSQ_KEY_NONE)
        return;
    if (scope == TSQ_HOTKEY_SCOPE_APP) {
        app->hotkeys.app[combination(mods, key)] = id;
        return;
    }

    const HWND hwnd = TSQ_WindowGetNative(app, 0);
    const uint32_t code = app_hotkey_code(mods, key);
    if (!hwnd || !code)
        return;

    if ((id == 0 || app->hotkeys.global.contains(code)) && !UnregisterHotKey(hwnd, code)) {
        log_last_error("UnregisterHotKey");
        return;
    }
    app->hotkeys.global.erase(code);
    if (id == 0)
        return;

    if (RegisterHotKey(hwnd, code, code >> 8 | MOD_NOREPEAT, LOBYTE(code)))
        app->hotkeys.global[code] = id;
    else
        log_last_error("RegisterHotKey");
}

void TSQ_AppRemoveHotkeys(TSQ_App *app, TSQ_HotkeyScope scope)
{
    if (scope == TSQ_HOTKEY_SCOPE_APP)
        app->hotkeys.app.clear();
    else if (scope == TSQ_HOTKEY_SCOPE_GLOBAL)
        app_unregister_global_hotkeys(app);
}

void TSQ_AppEnableGlobalHotkeys(TSQ_App *app, bool enable)
{
    app->hotkeys.global_suppressed = !enable;
}

void app_kb_to_hotkey(TSQ_App *app, TSQ_Event &event, TSQ_EventType type)
{
    const auto hotkey = app->hotkeys.app.find(combination(event.key.mods, event.key.key));
    if (hotkey == app->hotkeys.app.end() || hotkey->second == 0)
        return;

    TSQ_Event replacement{};
    replacement.type = event.key.pressed ? type : TSQ_EVENT_NONE;
    replacement.window = event.window;
    replacement.hotkey = hotkey->second;
    event = replacement;
}

void TSQ_HotkeyToString(TSQ_Mod mods, TSQ_Key key, char *str, size_t size)
{
    if (size == 0)
        return;
    std::memset(str, 0, size);
    for (const ModifierGroup &group : MODIFIER_GROUPS) {
        if (mods & group.mods)
            TSQ_Strcat(str, size, group.label);
    }

    wchar_t wide_name[KEY_NAME_SIZE] = {};
    if (key == TSQ_KEY_NONE || !GetKeyNameTextW(MAKELONG(0, key & (KF_EXTENDED | 0xFF)), wide_name, KEY_NAME_SIZE))
        return;
    if (const std::string name = narrow(wide_name); name.size() < KEY_NAME_SIZE)
        TSQ_Strcat(str, size, name.c_str());
}
