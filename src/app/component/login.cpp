#include "app/component/login.h"

#include "app/component/state.h"
#include "core/api_reply.h"
#include "core/config.h"
#include "core/environment.h"
#include "core/log.h"
#include "operator.h"

#include <algorithm>

namespace {

// About five minutes.
constexpr uint32_t MAX_SAML_POLLS = 60;

constexpr double ROBOT_NOTICE_MS = 10'000;
constexpr double PROVISIONED_NOTICE_MS = 5'000;
constexpr double NOT_STORED_NOTICE_MS = 10'000;
constexpr double SAML_TIMED_OUT_NOTICE_MS = 10'000;

// Entering any of these signs the user out.
constexpr ui_route FORM_PAGES[] = {ROUTE_LOGIN_EMAIL, ROUTE_LOGIN_MFA, ROUTE_LOGIN_SAML, ROUTE_LOGIN_TEAM_COMPUTER};

std::string host_peer_id()
{
    return config_get_string(ConfigLayer::Effective, "app_host_peer_id");
}

// False when the session could not be written to disk. It still serves until the application ends.
bool login_store_session(UiState &state, const UiContext &context)
{
    state.login.password.wipe();
    state.login.mfa_code.wipe();
    state.login.computer_key.wipe();
    ui_input_text_wipe();

    bool stored = secure_write_session(context.data_folder, state.session.text);
    if (config_get_bool(ConfigLayer::Effective, "app_host"))
        ui_set_host_session(state, context.hosting);
    state.route.go(ROUTE_COMPUTERS);
    return stored;
}

void poll_sign_in(UiState &state, const UiContext &context)
{
    LoginState &login = state.login;
    ApiRequest &request = login.auth_request;
    if (api_auth_poll(request, login.mfa_needed, state.session.text) != ApiState::Done)
        return notice_api_error(state, request);

    if (request.status == HTTP_CREATED) {
        TSQ_Log("login_pre_frame", "Auth success: Standard");
        login_store_session(state, context);
    } else if (request.status == HTTP_TOO_MANY_REQUESTS) {
        notice_raise(state, {NoticeKind::Warning, ROBOT_NOTICE_MS, "We think you're a robot.",
                             "Please click the \"Fix It\" button to prove you're human.", "Fix It",
                             "https://" MORVEK_ACCOUNT_HOST "/robot"});
    } else if (login.mfa_needed && !state.route.shows(ROUTE_LOGIN_MFA)) {
        state.route.go(ROUTE_LOGIN_MFA);
    } else {
        request.state = ApiState::Failed;
        notice_api_error(state, request);
    }
}

void poll_saml_start(UiState &state, const UiContext &context)
{
    ApiSamlLogin reply;
    if (api_saml_login_poll(state.login.saml_login_request, reply) != ApiState::Done)
        return notice_api_error(state, state.login.saml_login_request);

    state.login.saml_request_id = reply.saml_request_id;
    context.open_url(reply.sso_url);
    state.route.go(ROUTE_LOGIN_SAML_WAIT);
}

// The backend answers with an error until the sign-in in the browser is complete, so failures are not shown.
void poll_saml_session(UiState &state, const UiContext &context)
{
    LoginState &login = state.login;
    ApiState polled = api_saml_session_poll(login.saml_session_request, &state.session.text);
    if (polled == ApiState::Done) {
        TSQ_Log("login_pre_frame", "Auth success: SAML");
        login_store_session(state, context);
        config_set_string(ConfigLayer::User, "app_saml_team_id", 0, login.team_id);
        context.request(UI_CB_SETTINGS_SAVE);
        return login_form_reset(login);
    }
    if (polled == ApiState::Running || login.saml_request_id.empty())
        return;

    if (login.saml_poll_count > MAX_SAML_POLLS) {
        login_form_reset(login);
        state.route.go(ROUTE_LOGIN_EMAIL);
        notice_raise(state, {NoticeKind::Error, SAML_TIMED_OUT_NOTICE_MS, "", "SAML SSO timed out. Please try again.",
                             "Dismiss"});
    } else if (login.saml_poll.take_turn()) {
        login.saml_poll_count++;
        api_saml_session_start(login.saml_session_request, config_api_host().c_str(), nullptr,
                               login.saml_request_id.c_str(), host_peer_id().c_str());
    }
}

void poll_team_computer(UiState &state, const UiContext &context)
{
    if (api_team_machine_poll(state.login.team_machine_request, state.session.text) != ApiState::Done)
        return notice_api_error(state, state.login.team_machine_request);

    TSQ_Log("login_pre_frame", "Auth success: Team computer");
    bool stored = login_store_session(state, context);
    login_form_reset(state.login);

    // Nobody will be there to sign a team computer in again.
    if (stored)
        notice_raise(state, {NoticeKind::Success, PROVISIONED_NOTICE_MS, "Team Computer successfully provisioned.",
                             "Visit your Team Admin Panel for further configuration.", "Dismiss"});
    else
        notice_raise(state, {NoticeKind::Error, NOT_STORED_NOTICE_MS, "Team Computer could not be saved.",
                             "It will be signed out when Morvek ends. Check that the data folder can be written to, "
                             "then set it up again.",
                             "Dismiss"});
}

void forget_user(UiState &state, const UiContext &context)
{
    state.session.wipe();
    state.user = {};
    config_apply_remote(nullptr, {.clear = true});
    context.request(UI_CB_SETTINGS_SAVE);
}

} // namespace

void login_form_reset(LoginState &login)
{
    login.team_id[0] = '\0';
    login.computer_key.wipe();
    login.saml_request_id.clear();
    login.saml_poll_count = 0;
    login.saml_poll.hurry();
    login.saml_login_request = {};
    login.saml_session_request = {};
    login.team_machine_request = {};
}

void login_authenticate(LoginState &login, const char *tfa)
{
    api_auth_start(login.auth_request, config_api_host().c_str(), login.email, login.password.text, tfa,
                   host_peer_id().c_str());
}

void login_pre_frame(UiState &state, const UiContext &context)
{
    const Router &route = state.route;
    LoginState &login = state.login;
    if (route.entered(ROUTE_LOGIN) || route.left(ROUTE_LOGIN) || route.left(ROUTE_LOGIN_MFA)) {
        login = {};
        ui_input_text_wipe();
    }
    if (route.entered(ROUTE_LOGIN_SAML))
        copy_text(login.team_id, config_get_string(ConfigLayer::Effective, "app_saml_team_id"));

    login.focus_first = std::ranges::any_of(FORM_PAGES, [&](ui_route page) { return route.entered(page); });
    if (login.focus_first)
        forget_user(state, context);

    poll_sign_in(state, context);
    poll_saml_start(state, context);
    poll_saml_session(state, context);
    poll_team_computer(state, context);
}
