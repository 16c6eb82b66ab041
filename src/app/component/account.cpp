#include "app/component/account.h"

#include "app/component/state.h"
#include "app/hosting/hosting.h"
#include "core/api_reply.h"
#include "core/config.h"
#include "core/environment.h"
#include "operator.h"

#include <algorithm>

namespace {

constexpr double ME_INTERVAL_MS = 240'000;
constexpr double FIRST_RETRY_MS = 10'000;
constexpr double LONGEST_RETRY_MS = 30'000;
constexpr double RESENT_NOTICE_MS = 5'000;
constexpr double SIGNED_OUT_NOTICE_MS = 10'000;

constexpr std::string_view RELEASE_CHANNELS = "release"; // What their names begin with.
constexpr std::string_view PRIVILEGED_CHANNEL = "release20";

constexpr std::initializer_list<uint32_t> PRIVILEGED_USER_IDS{MORVEK_PRIVILEGED_USER_IDS};

FeatureSet features_of(const ApiUser &user, bool web_ui)
{
    bool privileged = account_is_privileged(user.id), team = *user.team_id != '\0';
    return {.account_known = true,
            .gateway = privileged || user.is_gateway_enabled,
            .team = team,
            .team_or_privileged = team || privileged,
            .privileged = privileged,
            .ten_bit_color = true,
            .web_ui = privileged,
            .mic_passthrough = !web_ui};
}

// The backend moves users between release channels. Whoever chose another kind of channel stays on it.
void follow_channel(StringKey key, ConfigLayer layer, std::string_view channel)
{
    if (channel.starts_with(RELEASE_CHANNELS) && config_get_string(layer, key).starts_with(RELEASE_CHANNELS))
        config_set_string(ConfigLayer::User, key, 0, channel);
}

void take_account(UiState &state, const UiContext &context)
{
    AccountState &account = state.account;
    ApiUser &user = state.user;
    FeatureSet features = features_of(user, state.web_ui);
    if (features.privileged)
        copy_text(user.cohort_channel, PRIVILEGED_CHANNEL);
    context.request(UI_CB_FEATURES, features);
    if (context.hosting)
        hosting_set_user_id(*context.hosting, user.id);

    config_apply_remote(account.backend_config, {.clear = account.backend_config != nullptr,
                                                 .keep_ws_host = features.privileged,
                                                 .policy_form = account.policy_form});
    follow_channel("app_channel", ConfigLayer::Effective, user.cohort_channel);
    if (state.web_ui)
        follow_channel("app_ui_channel", ConfigLayer::User, user.cohort_channel);
    context.request(UI_CB_SETTINGS_SAVE);
}

ApiState poll_me(UiState &state, const UiContext &context)
{
    AccountState &account = state.account;
    if (std::exchange(account.refresh_wanted, false))
        account.me_poll.hurry();
    if (state.signed_in() && (context.foreground || account.me_failing) && account.me_poll.take_turn())
        api_me_start(account.me_request, config_api_host().c_str(), state.session.text);

    ApiState polled = api_me_poll(account.me_request, state.user, account.backend_config, account.policy_form);
    notice_api_error(state, account.me_request);
    if (polled == ApiState::Failed) {
        account.me_poll.back_off(LONGEST_RETRY_MS);
        if (!std::exchange(account.me_failing, true))
            account.me_poll.interval_ms = FIRST_RETRY_MS;
    } else if (polled == ApiState::Done) {
        account.me_failing = false;
        account.me_poll.interval_ms = ME_INTERVAL_MS;
        take_account(state, context);
    }
    return polled;
}

void poll_confirmation_email(UiState &state)
{
    ApiRequest &request = state.account.confirm_email_request;
    if (api_request_poll(request, HTTP_NO_CONTENT) == ApiState::Done)
        notice_raise(state, {NoticeKind::Success, RESENT_NOTICE_MS, "",
                             "Confirmation email has be re-sent, please check your inbox.", "Dismiss"});
    notice_api_error(state, request);
}

} // namespace

bool account_is_privileged(uint32_t user_id)
{
    return std::ranges::count(PRIVILEGED_USER_IDS, user_id) != 0;
}

AccountState account_state_create(bool web_ui)
{
    AccountState account;
    account.me_failing = !web_ui;
    return account;
}

void account_resend_confirmation(UiState &state)
{
    api_confirmation_email_start(state.account.confirm_email_request, config_api_host().c_str(), state.session.text);
}

void ui_refresh_account(UiState &state)
{
    state.account.refresh_wanted = true;
}

void account_pre_frame(UiState &state, const UiContext &context)
{
    AccountState &account = state.account;
    if (state.signed_in() && context.foreground)
        public_notices_fetch(state);

    if (state.route.shows(ROUTE_LOGIN)) {
        // A reply that is still on its way must not bring the last user back.
        api_request_cancel(account.me_request);
        account.me_poll.hurry();
    } else if (poll_me(state, context) == ApiState::Failed && account.me_request.status == HTTP_UNAUTHORIZED) {
        state.route.go(ROUTE_LOGIN_EMAIL);
        context.request(UI_CB_FEATURES, FeatureSet{});
        // In place of the failed request's advice to log out, which has already been done.
        notice_raise(state, {NoticeKind::Warning, SIGNED_OUT_NOTICE_MS, "",
                             "Your session has ended. Please log in again.", "Dismiss"});
    }

    poll_confirmation_email(state);
    api_request_poll(account.logout_request, HTTP_NO_CONTENT);
    downtime_step(state);
}

void ui_web_account_poll(UiState &state, const UiContext &context)
{
    poll_me(state, context);
}
