// A friend's permissions, the pending requests, and the search for users.
#include "app/component/friends/friends.h"
#include "app/component/kit/images.h"
#include "app/component/state.h"
#include "core/environment.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

constexpr size_t SHORTEST_SEARCH = 3;
constexpr float ROW_HEIGHT = 32;

constexpr std::pair<const char *, bool ApiPermissions::*> PERMISSION_TOGGLES[] = {
    {"Gamepad Control", &ApiPermissions::gamepad},
    {"Keyboard Control", &ApiPermissions::keyboard},
    {"Mouse Control", &ApiPermissions::mouse},
    {"Can connect without your approval (careful!)", &ApiPermissions::skip_approval},
};

// A second request in the same slot would give up the first, and nobody would hear of its failure.
bool busy(const ApiRequest &request)
{
    return request.state == ApiState::Running;
}

void friends_modal_header(const char *icon, const char *title)
{
    const ImVec2 corner = ImGui::GetCursorScreenPos();
    ui_draw_text({corner.x, corner.y + px(3)}, icon, Font::Icon20, COLOR_TEXT);
    ImGui::SetCursorScreenPos({corner.x + px(34), corner.y});
    ui_text(title, Font::Bold24);
    ui_space(px(20));
}

// Begins a row. The name ends before `right`.
void friend_label(const char *name, int32_t user_id, float right)
{
    const float text_x = ImGui::GetCursorPosX() + px(ROW_HEIGHT) + px(10);
    ui_avatar(user_id, px(ROW_HEIGHT));
    const ImVec2 avatar = ImGui::GetItemRectMin();
    ui_draw_text({ImGui::GetWindowPos().x + text_x, avatar.y + px(6)},
                 ui_elide(user_tag(name, user_id), Font::Regular20, right - text_x - px(10)), Font::Regular20,
                 COLOR_TEXT);
}

bool row_button(const char *icon, float x, ImU32 color = COLOR_TEXT_DIM)
{
    ImGui::SameLine(x);
    return ui_custom_button(icon, {.font = Font::Icon20, .text = color, .text_hovered = COLOR_TEXT},
                            px(ROW_HEIGHT, ROW_HEIGHT));
}

ChildFrame list_frame(const char *id)
{
    return ui_child_frame(id, {.padding = px(10, 0), .scrollable = true});
}

void empty_list(const char *text)
{
    ui_space(std::round(ImGui::GetContentRegionAvail().y / 2) - px(20));
    ui_text_centered(text, Font::Regular20, COLOR_TEXT_DIM);
}

bool outline_button(const char *label, ImU32 color)
{
    return ui_custom_button(
        label, {.text = color, .hovered = COLOR_RULE, .border = color, .padding = px(20, 8), .rounding = px(4)});
}

void permission_toggles(UiState &state)
{
    FriendsState &friends = state.friends;
    const ApiFriend before = friends.selected;
    bool changed = false;
    for (auto [label, flag] : PERMISSION_TOGGLES)
        changed |= ui_toggle(label, friends.selected.permissions.*flag, busy(friends.permissions_request));
    if (!changed)
        return;

    friends.changing = before;
    api_friendship_permissions_start(friends.permissions_request, config_api_host().c_str(), state.session.text,
                                     before.user_id, friends.selected.permissions);
}

void friend_permissions_frame(UiState &state, const UiContext &)
{
    FriendsState &friends = state.friends;
    const std::string tag = user_tag(friends.selected.user_name, friends.selected.user_id);
    Style style;
    style.var(ImGuiStyleVar_ItemSpacing, px(0, 20));

    ui_align_center(px(120));
    ui_avatar(friends.selected.user_id, px(120));
    ui_text_centered(ui_elide(tag, Font::Regular24, ImGui::GetContentRegionAvail().x), Font::Regular24);
    permission_toggles(state);

    ui_space(px(10));
    if (outline_button("Close", COLOR_TEXT))
        ImGui::CloseCurrentPopup();
    ImGui::SameLine(0, px(20));
    if (outline_button("Unfriend", COLOR_RED) && !busy(friends.unfriend_request)) {
        friends.unfriending = tag;
        api_unfriend_start(friends.unfriend_request, config_api_host().c_str(), state.session.text,
                           friends.selected.user_id);
        ImGui::CloseCurrentPopup();
    }
}

void friend_request_row(UiState &state, const ApiFriendRequest &request, bool incoming)
{
    Style style;
    style.id(incoming).id(request.user_id).var(ImGuiStyleVar_ItemSpacing, px(10, 10));
    const float width = ImGui::GetWindowWidth();
    const float direction_x = std::max(px(250), width - px(170));
    friend_label(request.user_name, request.user_id, direction_x);
    const ImVec2 direction{ImGui::GetWindowPos().x + direction_x, ImGui::GetItemRectMin().y + px(8)};
    ui_draw_text(direction, incoming ? "INCOMING" : "OUTGOING", Font::Regular16, COLOR_TEXT_DIM);

    const bool accepted = incoming && row_button(ICON_ACCEPT, width - px(85));
    const bool dropped = row_button(ICON_CLOSE, width - px(50));

    ApiRequest &answer = state.friends.answer_request;
    if ((accepted || dropped) && !busy(answer))
        api_friend_request_answer(answer, config_api_host().c_str(), state.session.text, request.user_id, accepted);
}

void friend_requests_frame(UiState &state, const UiContext &)
{
    const FriendsState &friends = state.friends;
    friends_modal_header(ICON_FRIEND_REQUESTS, "FRIEND REQUESTS");
    const ChildFrame list = list_frame("requests");
    for (const ApiFriendRequest &request : friends.incoming)
        friend_request_row(state, request, true);
    for (const ApiFriendRequest &request : friends.outgoing)
        friend_request_row(state, request, false);
    if (friends.incoming.empty() && friends.outgoing.empty())
        empty_list("No pending friend requests.");
}

// True when the user was sent a request.
bool friend_search_row(UiState &state, const ApiUserSearchEntry &entry)
{
    Style style;
    style.id(entry.user_id).var(ImGuiStyleVar_ItemSpacing, px(10, 10));
    const float button_x = ImGui::GetWindowWidth() - px(45);
    friend_label(entry.name, entry.user_id, button_x);

    if (entry.is_friend) {
        row_button(ICON_IS_FRIEND, button_x, COLOR_TEXT);
    } else if (entry.is_friend_requested) {
        if (row_button(ICON_PENDING, button_x)) {
            friends_fetch_outgoing(state);
            friend_requests_open(state);
        }
    } else if (row_button(ICON_ADD_FRIEND, button_x) && !busy(state.friends.send_request)) {
        state.friends.inviting = user_tag(entry.name, entry.user_id);
        api_friend_request_send(state.friends.send_request, config_api_host().c_str(), state.session.text,
                                entry.user_id);
        return true;
    }
    return false;
}

void live_search(UiState &state)
{
    FriendsState &friends = state.friends;
    if (strlen(friends.search_text) < SHORTEST_SEARCH) {
        friends.last_search.clear();
        friends.results.clear();
    } else if (!busy(friends.search_request) && friends.last_search != friends.search_text) {
        friends.last_search = friends.search_text;
        api_users_search_start(friends.search_request, config_api_host().c_str(), state.session.text,
                               friends.search_text);
    }
}

bool search_results(UiState &state)
{
    const ChildFrame list = list_frame("results");
    bool invited = false;
    for (const ApiUserSearchEntry &entry : state.friends.results)
        invited |= friend_search_row(state, entry);
    if (state.friends.results.empty())
        empty_list("No results.");
    return invited;
}

void friend_search_frame(UiState &state, const UiContext &)
{
    FriendsState &friends = state.friends;
    friends_modal_header(ICON_ADD_FRIEND, "ADD FRIEND");
    ui_input_text("search", friends.search_text,
                  {.placeholder = "Type friend name or id.", .focus = std::exchange(friends.search_focus, false)});
    live_search(state);
    ui_space(px(20));
    if (search_results(state))
        ImGui::CloseCurrentPopup();
}

} // namespace

void friend_permissions_open(UiState &state, const ApiFriend &selected)
{
    state.friends.selected = selected;
    ui_modal_open(state, {.size = px(360, 0), .draw = friend_permissions_frame});
}

void friend_requests_open(UiState &state)
{
    ui_modal_open(state, {.size = px(560, 500), .draw = friend_requests_frame});
}

void friend_search_open(UiState &state)
{
    FriendsState &friends = state.friends;
    friends.search_focus = true;
    friends.search_text[0] = '\0';
    friends.last_search.clear();
    friends.results.clear();
    ui_modal_open(state, {.size = px(500, 450), .draw = friend_search_frame});
}
