// Friends: other users who may connect to this computer, each with permissions of their own.
#pragma once

#include "app/component/context.h"
#include "app/component/poll_timer.h"
#include "core/endpoints.h"

#include <string>
#include <vector>

struct UiState;

constexpr const char *FRIENDS_POPUP = "FRIENDS_POPUP";
constexpr double INCOMING_POLL_MS = 20'000;

struct FriendsState {
    std::vector<ApiFriend> friends;
    ApiFriend selected; // Whose permissions the modal shows.
    std::vector<ApiFriendRequest> incoming;
    std::vector<ApiFriendRequest> outgoing;
    PollTimer incoming_poll{INCOMING_POLL_MS};

    bool search_focus = false;
    char search_text[45] = "";
    std::string last_search;
    std::vector<ApiUserSearchEntry> results;

    // Whom the running requests are about. The selection may have moved on by the time of their replies.
    ApiFriend changing; // With the permissions from before the change.
    std::string unfriending;
    std::string inviting;

    ApiRequest friendships_request;
    ApiRequest unfriend_request;
    ApiRequest permissions_request;
    ApiRequest incoming_request;
    ApiRequest outgoing_request;
    ApiRequest search_request;
    ApiRequest send_request;
    ApiRequest answer_request;
};

// Polls for incoming requests, and takes the replies to what the user did.
void friends_pre_frame(UiState &state, const UiContext &context);

// Opens the popup, and fetches the list for it.
void friends_open(UiState &state);

// Draws the popup while it is open. `vertical` is how the sidebar lies.
void friends_popup(UiState &state, bool vertical);

// The modals.
void friend_permissions_open(UiState &state, const ApiFriend &selected);
void friend_requests_open(UiState &state);
void friend_search_open(UiState &state);

void friends_fetch_outgoing(UiState &state);
