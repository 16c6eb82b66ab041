// Client mode. A limited session may host, but connects to other computers only once the user has authenticated again.
// The account's flags are the only word on which state the session is in, so each change ends with asking for them.
#pragma once

#include "app/component/context.h"
#include "app/component/kit/widgets.h"
#include "app/component/poll_timer.h"
#include "core/endpoints.h"

struct UiState;

struct ReauthState {
    bool elevated = false; // Since the modal opened.
    ApiUser user;          // As when it opened.
    SecretText<256> password;
    SecretText<256> mfa_code;

    bool saml_waiting = false;
    bool saml_timed_out = false;
    std::string saml_request_id; // Not empty while the browser's sign-in is awaited.
    uint32_t saml_poll_count = 0;
    PollTimer saml_poll{3'000};

    ApiRequest elevate_request;
    ApiRequest saml_elevate_request;
    ApiRequest saml_session_request;
    ApiRequest downgrade_request;
};

// Centred in the current window, the top bar; in a narrow bar it starts at `inset`. It ends before `right`.
void reauth_banner(UiState &state, float inset, float right);

void reauth_pre_frame(UiState &state, const UiContext &context);
