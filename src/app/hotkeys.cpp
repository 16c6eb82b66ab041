#include "app/hotkeys.h"

#include "app/component/hotkey_text.h"
#include "app/pen.h"
#include "app/state.h"
#include "core/config.h"
#include "session/host.h"
#include "tesqua/text.h"

namespace {

constexpr uint32_t IMMERSIVE_NOTICE_MS = 2'000;

void toggle_fullscreen(AppState &state, uint8_t window)
{
    bool was_fullscreen = TSQ_WindowIsFullscreen(state.app, window);
    TSQ_WindowSetFullscreen(state.app, window, !was_fullscreen);
    if (window == MAIN_WINDOW)
        config_set_bool(ConfigLayer::User, "client_windowed", 0, was_fullscreen);
}

// Lasts for the connection: the user's own choice stays in its layer, and is what comes back on.
void toggle_immersive(AppState &state, uint8_t window)
{
    int32_t mode = IMMERSIVE_OFF;
    if (config_get_int(ConfigLayer::Effective, "client_immersive") == IMMERSIVE_OFF) {
        int32_t chosen = config_get_int(ConfigLayer::User, "client_immersive");
        mode = chosen == IMMERSIVE_OFF ? IMMERSIVE_BOTH : chosen;
    }
    config_set_int(ConfigLayer::Link, "client_immersive", 0, mode);
    app_apply_immersive(state, mode);
    window_push_notice(state.windows[window], NoticeKind::Information, IMMERSIVE_NOTICE_MS, "",
                       format_text("Immersive mode is now %s.", mode == IMMERSIVE_OFF ? "off" : "on"));
}

void detach_cursor(AppState &state)
{
    TSQ_AppSetInputMode(state.app, TSQ_INPUT_MODE_CONTROLLER);
    TSQ_AppShowCursor(state.app, true);
    client_input_reset(state.client);
    window_push_event(state.windows[MAIN_WINDOW], WindowEventCursorDetached{});
}

void toggle_pen(AppState &state)
{
    bool was_on = config_get_bool(ConfigLayer::Effective, "client_enhanced_pen");
    config_set_bool(ConfigLayer::User, "client_enhanced_pen", 0, !was_on);
    if (state.connected())
        app_update_pen(state);
}

} // namespace

void app_remove_hotkeys(AppState &state)
{
    TSQ_AppRemoveHotkeys(state.app, TSQ_HOTKEY_SCOPE_APP);
    TSQ_AppRemoveHotkeys(state.app, TSQ_HOTKEY_SCOPE_GLOBAL);
}

void app_register_hotkeys(AppState &state, bool save)
{
    app_remove_hotkeys(state);
    for (uint32_t id = HOTKEY_NONE + 1; id < HOTKEY_COUNT; id++) {
        const HotkeyEntry &entry = state.hotkeys[id];
        TSQ_AppSetHotkey(state.app, entry.global ? TSQ_HOTKEY_SCOPE_GLOBAL : TSQ_HOTKEY_SCOPE_APP,
                         hotkey_platform_mods(entry), hotkey_platform_key(entry), id);
    }
    if (save)
        hotkey_save(state.data_folder, state.hotkeys);
}

void app_hotkey(AppState &state, uint8_t window, uint32_t id)
{
    switch (id) {
    case HOTKEY_DISCONNECT:
        if (state.connected())
            MorvekClientDisconnect(state.client);
        break;
    case HOTKEY_WINDOW_MODE:
        toggle_fullscreen(state, window);
        break;
    case HOTKEY_IMMERSIVE:
        if (state.connected())
            toggle_immersive(state, window);
        break;
    case HOTKEY_ACCEPT_ALL:
        if (state.hosting)
            for (const MorvekGuest &guest : host_get_guests(*state.hosting, GUESTS_WAITING))
                if (guest.state == GuestState::Waiting)
                    hosting_answer_guest(*state.hosting, guest, true);
        break;
    case HOTKEY_KICK_ALL:
        if (state.hosting)
            for (const MorvekGuest &guest : host_get_guests(*state.hosting, GUESTS_CONNECTED))
                hosting_kick_guest(*state.hosting, guest.id);
        break;
    case HOTKEY_DETACH:
        detach_cursor(state);
        break;
    case HOTKEY_PEN:
        toggle_pen(state);
        break;
    }
}

void app_apply_immersive(AppState &state, int32_t mode)
{
    TSQ_AppGrabKeyboard(state.app, mode == IMMERSIVE_BOTH || mode == IMMERSIVE_KEYBOARD);
    TSQ_AppGrabMouse(state.app, mode == IMMERSIVE_BOTH || mode == IMMERSIVE_MOUSE);
}
