#include "app/component/logout.h"

#include "app/component/root.h"
#include "app/component/state.h"
#include "app/hosting/hosting.h"
#include "core/config.h"
#include "core/environment.h"
#include "core/status.h"
#include "session/signal.h"
#include "tesqua/file.h"

namespace {

enum LogoutChoice : int32_t {
    CHOICE_NONE,
    CHOICE_QUIT,
    CHOICE_LOG_OUT,
    CHOICE_CANCEL,
};

// The session is forgotten here whatever the backend answers.
void log_out(UiState &state, const UiContext &context)
{
    api_logout_start(state.account.logout_request, config_api_host().c_str(), state.session.text);
    api_request_cancel(state.account.me_request);
    state.session.wipe();
    TSQ_DeleteFile(join_path(context.data_folder, SESSION_FILE).c_str());

    if (context.hosting) {
        host_session_stop(*context.hosting, MORVEK_END_HOST_STOPPED);
        hosting_set_session_id(*context.hosting, "");
    }
    signal_clear(context.signaling);

    state.route.go(ROUTE_LOGIN_EMAIL);
    context.request(UI_CB_FEATURES, FeatureSet{});
}

} // namespace

void logout_popup(UiState &state, const UiContext &context, bool vertical)
{
    if (!ImGui::IsPopupOpen(LOGOUT_POPUP))
        return;

    const bool client_mode = state.user.can_downgrade_session;
    const bool allowed = !client_mode && config_get_bool(ConfigLayer::Effective, "app_can_logout");
    const MenuItem items[] = {
        {.label = "Quit", .value = CHOICE_QUIT},
        {.label = client_mode ? "Disable client-mode to log out" : "Log Out",
         .value = allowed ? CHOICE_LOG_OUT : CHOICE_NONE,
         .color = allowed ? COLOR_TEXT : COLOR_TEXT_DIM},
        {.label = "Cancel", .value = CHOICE_CANCEL},
    };

    const MenuPlace place = sidebar_menu_place(px(client_mode ? 240 : 100), vertical);
    const int32_t choice = ui_popup_menu(LOGOUT_POPUP, place, items);
    if (choice == CHOICE_QUIT)
        context.request(UI_CB_QUIT);
    else if (choice == CHOICE_LOG_OUT)
        log_out(state, context);
}
