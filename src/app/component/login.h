// The login area: its five pages, and the controller that turns their requests into a stored session.
#pragma once

#include "app/component/context.h"
#include "app/component/kit/widgets.h"
#include "app/component/poll_timer.h"
#include "core/endpoints.h"

struct UiState;

struct LoginState {
    bool mfa_needed = false;
    bool focus_first = false;
    char email[256] = "";
    SecretText<256> password;
    SecretText<65> computer_key;
    SecretText<9> mfa_code;
    char team_id[32] = "";

    std::string saml_request_id; // Not empty while the browser's sign-in is awaited.
    uint32_t saml_poll_count = 0;
    PollTimer saml_poll{5'000};

    ApiRequest auth_request;
    ApiRequest saml_login_request;
    ApiRequest saml_session_request;
    ApiRequest team_machine_request;
};

void login_screen(UiState &state, const UiContext &context);
void login_pre_frame(UiState &state, const UiContext &context);

// Forgets a SAML or team computer sign-in. What belongs to the e-mail sign-in stays.
void login_form_reset(LoginState &login);

// Starts the e-mail sign-in. `tfa` may be null.
void login_authenticate(LoginState &login, const char *tfa);
