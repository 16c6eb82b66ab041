// The editor for the hotkeys.
#include "app/component/current.h"
#include "app/component/glue/glue.h"
#include "app/component/hotkey_text.h"
#include "app/component/notice.h"
#include "app/component/settings/sections.h"
#include "core/config.h"
#include "core/os.h"
#include "session/input.h"
#include "tesqua/app.h"
#include "tesqua/text.h"

#include <algorithm>

namespace {

struct HotkeyRow {
    const char *label;
    HotkeyId id;
    const char *description;
};

constexpr HotkeyRow CLIENT_HOTKEYS[] = {
    {"Disconnect", HOTKEY_DISCONNECT,
     "End an active client connection. System quit keys will also work, such as Alt+F4 or Command+Q."},
    {"Menu", HOTKEY_MENU, "Open the overlay menu during an active client connection."},
    {"Chat", HOTKEY_CHAT, "Open the chat box during an active client connection."},
    {"Switch Display", HOTKEY_DISPLAY, "Cycle through remote displays."},
    {"Add Screen", HOTKEY_SCREEN, "Create an additional window to view multiple monitors on the host at once."},
    {"Enhanced Pen", HOTKEY_PEN,
     "Toggle Enhanced Pen mode, useful for apps that don't function properly with Windows Ink."},
    {"Send CTRL+ALT+DEL", HOTKEY_SAS, "Send CTRL+ALT+DEL to the host."},
    {"Window Mode", HOTKEY_WINDOW_MODE, "Toggle between windowed and fullscreen mode."},
    {"Immersive Mode", HOTKEY_IMMERSIVE, "Toggle immersive mode during a client connection."},
    {"Ignore Hotkey", HOTKEY_IGNORE,
     "Prevent this hotkey from being passed to the host during a client connection. Useful for your Discord "
     "push-to-talk hotkey."},
    {"Detach Mouse", HOTKEY_DETACH,
     "Free the mouse cursor from the Morvek client window. The cursor will re-attach on the next click."},
};

constexpr HotkeyRow HOST_HOTKEYS[] = {
    {"Accept All", HOTKEY_ACCEPT_ALL, "As a host, accept all waiting guests."},
    {"Kick All", HOTKEY_KICK_ALL, "As a host, kick all connected guests."},
};

// The lock keys are left out of the combination, as the hotkeys themselves leave them out: with Num Lock on, a taken
// combination would otherwise look free. An entry of an older file may still hold them.
void assign(const SettingsPage &page, HotkeyEntry &entry, int32_t key, TSQ_Mod mods)
{
    mods &= TSQ_MOD_COMBINATION;
    const bool in_use =
        key != 0 && std::ranges::any_of(*page.context.hotkeys, [&](const HotkeyEntry &other) {
            return &other != &entry && other.key == key && (hotkey_platform_mods(other) & TSQ_MOD_COMBINATION) == mods;
        });
    if (in_use) {
        notice_raise(page.ui,
                     {.kind = NoticeKind::Warning,
                      .duration_ms = 5'000,
                      .title = "Can not set a key combination that is already in-use.",
                      .text = "Try another key combination, or change the hotkey that is using that key combination.",
                      .button = "Dismiss"});
    } else {
        entry.key = key;
        entry.mod = static_cast<int32_t>(input_mods_to_message(mods));
    }
    page.context.request(UI_CB_HOTKEYS_APPLY, true);
}

void hotkey_editor_row(const SettingsPage &page, const HotkeyRow &row)
{
    UiGlue &glue = current_glue();
    HotkeyEntry &entry = (*page.context.hotkeys)[row.id];
    const bool capturing = page.state.hotkey_capture[row.id];
    const RowLayout layout{page, row.label, row.description};

    char text[64];
    if (capturing)
        TSQ_HotkeyToString(glue.held_mods, glue.input.shortcut_key, text, sizeof text);
    else
        copy_text(text, hotkey_text_format(entry));
    const bool entered = ui_input_text("hotkey", text,
                                       {.placeholder = "Press key combination or Enter to clear.",
                                        .width = page.control_width(),
                                        .flags = ImGuiInputTextFlags_ReadOnly});
    const bool active = ImGui::IsItemActive();

    if (capturing && glue.input.shortcut_key != TSQ_KEY_NONE) {
        assign(page, entry, input_key_to_message(glue.input.shortcut_key), glue.input.mods);
        glue.escape_requested = true;
    } else if (entered) {
        assign(page, entry, 0, 0);
    }

    // A combination that is registered would never arrive as keys.
    if (active && !capturing)
        page.context.request(UI_CB_HOTKEYS_OFF);
    page.state.hotkey_capture[row.id] = active;
}

} // namespace

void hotkeys_section(const SettingsPage &page)
{
    const bool was_capturing = page.state.hotkey_capture.any();
    if (config_get_bool(ConfigLayer::Effective, "app_client"))
        for (const HotkeyRow &row : CLIENT_HOTKEYS)
            hotkey_editor_row(page, row);
    if (os_is_win8_or_later())
        for (const HotkeyRow &row : HOST_HOTKEYS)
            hotkey_editor_row(page, row);

    // A connection can begin without this tab being left, and it needs its hotkeys.
    if (was_capturing && page.state.hotkey_capture.none())
        page.context.request(UI_CB_HOTKEYS_APPLY, false);

    if (ui_text_button("Reset to Default"))
        page.context.request(UI_CB_HOTKEYS_RESET);
    ui_space(px(30));
}
