#include "app/component/friends/friends.h"

#include "app/component/kit/images.h"
#include "app/component/root.h"
#include "app/component/state.h"
#include "core/api_reply.h"
#include "core/config.h"
#include "core/environment.h"

#include <algorithm>

namespace {

constexpr double SLOWEST_POLL_MS = 60'000;
constexpr double NOTICE_MS = 10'000;

enum PopupChoice : int32_t {
    CHOICE_ADD = 1,
    CHOICE_REQUESTS = 2,
    CHOICE_FIRST_FRIEND = 4,
};

// True when the request has just was_granted; a failure gets its notice.
bool was_granted(UiState &state, ApiRequest &request, int32_t expected_status)
{
    api_request_poll(request, expected_status);
    notice_api_error(state, request);
    return request.state == ApiState::Done;
}

void poll_permissions(UiState &state)
{
    FriendsState &friends = state.friends;
    ApiPermissions granted;
    const ApiState result = api_friendship_permissions_poll(friends.permissions_request, granted);
    notice_api_error(state, friends.permissions_request);
    if (result != ApiState::Done && result != ApiState::Failed)
        return;

    const ApiPermissions &confirmed = result == ApiState::Done ? granted : friends.changing.permissions;
    if (friends.selected.user_id == friends.changing.user_id)
        friends.selected.permissions = confirmed;
    for (ApiFriend &listed : friends.friends)
        if (listed.user_id == friends.changing.user_id)
            listed.permissions = confirmed;
}

void poll_actions(UiState &state)
{
    FriendsState &friends = state.friends;
    if (was_granted(state, friends.unfriend_request, HTTP_NO_CONTENT))
        notice_raise(state, {.kind = NoticeKind::Success,
                             .duration_ms = NOTICE_MS,
                             .title = format_text("You have unfriended %s.", friends.unfriending.c_str()),
                             .text = "They will no longer see or have access to your computers.",
                             .button = "Dismiss"});

    api_users_search_poll(friends.search_request, friends.results);
    notice_api_error(state, friends.search_request);

    if (was_granted(state, friends.send_request, HTTP_CREATED)) {
        notice_raise(state, {.kind = NoticeKind::Information,
                             .duration_ms = NOTICE_MS,
                             .title = format_text("Friend request sent to %s.", friends.inviting.c_str()),
                             .text = "They'll have to approve your request before you officially become friends.",
                             .button = "Dismiss"});
        friends_fetch_outgoing(state);
    }
    if (was_granted(state, friends.answer_request, HTTP_NO_CONTENT)) {
        friends.incoming_poll.hurry();
        friends_fetch_outgoing(state);
    }
}

void poll_incoming(UiState &state, const UiContext &context)
{
    FriendsState &friends = state.friends;
    if (state.signed_in() && !state.account.problem() && context.foreground && friends.incoming_poll.take_turn())
        api_friend_requests_start(friends.incoming_request, config_api_host().c_str(), state.session.text,
                                  FriendDirection::Incoming);

    const ApiState result = api_friend_requests_poll(friends.incoming_request, friends.incoming);
    if (result == ApiState::Done)
        friends.incoming_poll.interval_ms = INCOMING_POLL_MS;
    else if (result == ApiState::Failed)
        friends.incoming_poll.back_off(SLOWEST_POLL_MS);
    notice_api_error(state, friends.incoming_request);
}

} // namespace

void friends_fetch_outgoing(UiState &state)
{
    api_friend_requests_start(state.friends.outgoing_request, config_api_host().c_str(), state.session.text,
                              FriendDirection::Outgoing);
}

void friends_pre_frame(UiState &state, const UiContext &context)
{
    FriendsState &friends = state.friends;
    if (state.route.entered(ROUTE_LOGIN))
        friends = {};
    if (!config_get_bool(ConfigLayer::Effective, "app_friends"))
        return;

    api_friendships_poll(friends.friendships_request, friends.friends);
    notice_api_error(state, friends.friendships_request);
    poll_permissions(state);
    poll_actions(state);
    poll_incoming(state, context);
    api_friend_requests_poll(friends.outgoing_request, friends.outgoing);
    notice_api_error(state, friends.outgoing_request);
}

void friends_open(UiState &state)
{
    api_friendships_start(state.friends.friendships_request, config_api_host().c_str(), state.session.text);
    ImGui::OpenPopup(FRIENDS_POPUP);
}

void friends_popup(UiState &state, bool vertical)
{
    if (!ImGui::IsPopupOpen(FRIENDS_POPUP))
        return;

    const FriendsState &friends = state.friends;
    std::vector<MenuItem> items{
        {.label = "Add Friend", .value = CHOICE_ADD, .font = Font::Menu18, .icon = ICON_ADD_FRIEND},
        {.label = format_text("View Friend Requests (%zu)", friends.incoming.size()),
         .value = CHOICE_REQUESTS,
         .font = Font::Menu18,
         .icon = ICON_FRIEND_REQUESTS},
        {.label = "FRIENDS", .font = Font::Regular16, .color = COLOR_TEXT_SOFT},
    };
    int32_t value = CHOICE_FIRST_FRIEND;
    for (const ApiFriend &listed : friends.friends)
        items.push_back({.label = listed.user_name,
                         .value = value++,
                         .color = COLOR_TEXT_SOFT,
                         .image = ui_image_avatar(listed.user_id, px(32))});

    const int32_t choice = ui_popup_menu(FRIENDS_POPUP, sidebar_menu_place(px(260), vertical), items);
    if (choice == CHOICE_ADD) {
        friend_search_open(state);
    } else if (choice == CHOICE_REQUESTS) {
        friends_fetch_outgoing(state);
        friend_requests_open(state);
    } else if (choice >= CHOICE_FIRST_FRIEND) {
        friend_permissions_open(state, friends.friends[choice - CHOICE_FIRST_FRIEND]);
    }
}
