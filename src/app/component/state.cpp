// A window's UiState: its life, and the session with which it begins.
#include "app/component/state.h"

#include "app/hosting/hosting.h"
#include "core/config.h"
#include "core/environment.h"
#include "core/status.h"

namespace {

// A session that comes with a peer is for that one connection, and is never stored.
bool take_given_session(UiState &state, const UiContext &context)
{
    const Secret session = config_get_string(ConfigLayer::Effective, "session_id");
    if (session.empty() || config_get_string(ConfigLayer::Effective, "peer_id").empty())
        return false;

    // One that a link brought signs in only once the user has agreed to its connection.
    copy_text(link_names_peer() ? state.computers.link_prompt.session.text : state.session.text, session.view());
    config_unset_all_layers("session_id");
    context.request(UI_CB_SETTINGS_APPLY);
    return true;
}

bool take_stored_session(UiState &state, const UiContext &context)
{
    if (secure_read_session(context.data_folder, state.session.text) != MORVEK_OK)
        return false;

    if (!state.web_ui)
        state.route.go(ROUTE_COMPUTERS);
    if (context.hosting && config_get_bool(ConfigLayer::Effective, "app_host"))
        host_session_start(*context.hosting);
    return true;
}

} // namespace

UiState *ui_state_create(bool web_ui)
{
    auto *state = new UiState{.web_ui = web_ui};
    state->account = account_state_create(web_ui);
    return state;
}

void ui_state_destroy(UiState **state)
{
    delete std::exchange(*state, nullptr);
}

void ui_startup_pickup(UiState &state, const UiContext &context)
{
    state.main_window = context.window_index == 0;
    if (!state.main_window)
        return;

    if (!state.web_ui)
        state.route.go(ROUTE_LOGIN_EMAIL);
    if (take_given_session(state, context) || take_stored_session(state, context))
        ui_connect(state, context, nullptr, nullptr, nullptr);
}

void ui_set_host_session(UiState &state, HostingContext *hosting)
{
    if (!hosting || !state.main_window)
        return;

    if (!state.web_ui) {
        std::string session = state.session.text;
        hosting_set_api_host(*hosting, config_api_host());
        hosting_set_session_id(*hosting, session);
        wipe(session);
    }
    host_session_start(*hosting);
}

const ApiUser &ui_user(const UiState &state)
{
    return state.user;
}

const char *ui_session(const UiState &state)
{
    return state.session.text;
}

void ui_set_session(UiState &state, const char *session_id)
{
    state.session.wipe();
    copy_text(state.session.text, session_id);
    state.user = {};
    state.account = account_state_create(state.web_ui);
}

void ui_set_page_retry(UiState &state, int64_t deadline)
{
    state.page_retry_deadline = deadline;
}
