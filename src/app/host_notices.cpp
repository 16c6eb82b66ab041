// What hosting needs the main thread for.
#include "app/component/hotkey_text.h"
#include "app/frame.h"
#include "app/state.h"
#include "core/config.h"
#include "tesqua/text.h"

namespace {

void handle(AppState &state, const HostingNotice &notice)
{
    TSQ_AppSendNotification(state.app, notice.title.empty() ? nullptr : notice.title.c_str(), notice.text.c_str());
}

void handle(AppState &state, const HostingClipboard &clipboard)
{
    app_set_clipboard(state, clipboard.text.c_str());
}

void handle(AppState &state, const HostingGuestChange &change)
{
    window_push_event(state.windows[MAIN_WINDOW], WindowEventStatus{change});
}

void handle(AppState &state, const HostingGuestWaiting &guest)
{
    std::string title = format_text("%s#%u is trying to connect to your computer.", guest.name.c_str(), guest.user_id);
    std::string text = format_text("Click here to open Morvek, or press %s to let in all waiting guests now.",
                                   hotkey_text_format(state.hotkeys[HOTKEY_ACCEPT_ALL]).c_str());
    app_log(LOG_INFO, "%s", title.c_str());
    TSQ_AppSendNotification(state.app, title.c_str(), text.c_str());
}

void handle(AppState &state, const HostingSettings &settings)
{
    config_set_host_config(settings.config);
    config_save_json(state.data_folder);
    host_apply_config(*state.hosting, config_get_host_config(), config_get_wscfg());
}

} // namespace

void app_host_notices(AppState &state)
{
    if (!state.hosting)
        return;
    while (std::optional<HostingEvent> event = hosting_next_event(*state.hosting))
        std::visit([&](const auto &content) { handle(state, content); }, *event);
}
