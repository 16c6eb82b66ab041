// All that a window's interface remembers. Each screen owns one member. Assigning {} to a member gives up its requests
// and wipes its secrets.
#pragma once

#include "app/component/account.h"
#include "app/component/computers.h"
#include "app/component/console.h"
#include "app/component/friends/friends.h"
#include "app/component/login.h"
#include "app/component/notice.h"
#include "app/component/overlay/overlay.h"
#include "app/component/public_notices.h"
#include "app/component/reauth.h"
#include "app/component/route.h"
#include "app/component/settings/settings.h"
#include "core/secure.h"

struct UiState {
    bool web_ui = false;
    bool main_window = false; // Has the account and the pages. The others only ever show the overlay.
    Router route;
    SecretText<SESSION_ID_SIZE> session; // Empty while nobody is signed in.
    ApiUser user;
    Json error_codes;
    bool text_input_wanted = false;
    int64_t page_retry_deadline = 0; // When the web UI is loaded again, in seconds since 1970.

    NoticeRecord notice;
    OverlayState overlay;
    ConsoleLog console;
    LoginState login;
    AccountState account;
    ComputersState computers;
    PublicNotices public_notices;
    ReauthState reauth;
    FriendsState friends;
    SettingsState settings;

    bool signed_in() const { return session.text[0] != '\0'; }
};
