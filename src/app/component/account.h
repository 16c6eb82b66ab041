// Keeps the signed-in user, the account's features and the backend's settings current.
#pragma once

#include "app/component/context.h"
#include "app/component/poll_timer.h"
#include "core/endpoints.h"
#include "tesqua/text.h"

struct UiState;

struct AccountState {
    PollTimer me_poll{240'000};
    bool me_failing = true;      // Also until the first success.
    bool refresh_wanted = false; // See ui_refresh_account.
    bool downtime_shown = false;
    ApiRequest me_request;
    ApiRequest confirm_email_request;
    ApiRequest logout_request;
    Json backend_config;
    bool policy_form = false;

    // Holds back the other requests to the backend.
    bool problem() const { return me_failing || downtime_shown; }
};

// Natively a window begins as if the last poll had failed, so the account is asked for also in the background. Beneath
// the web UI only a failure does that, and its first retry comes sooner.
AccountState account_state_create(bool web_ui);

// Once in each frame without a connection: one for the native interface, one beneath the web UI.
void account_pre_frame(UiState &state, const UiContext &context);
void ui_web_account_poll(UiState &state, const UiContext &context);

bool account_is_privileged(uint32_t user_id);
void account_resend_confirmation(UiState &state);
