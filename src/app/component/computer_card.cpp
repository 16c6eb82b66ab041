#include "app/component/computers.h"
#include "app/component/kit/images.h"
#include "app/component/share_link.h"
#include "app/component/state.h"
#include "app/hosting/hosting.h"
#include "core/config.h"
#include "embedded/artwork.h"

#include <cmath>

namespace {

constexpr const char *HOST_INFO_POPUP = "HOST_INFO_POPUP";
constexpr size_t TITLE_BYTES = 17;
constexpr double SHARED_NOTICE_MS = 10'000;
constexpr double UNSHARED_NOTICE_MS = 5'000;

enum InfoRow {
    INFO_PEER_ID = 1,
    INFO_BUILD,
};

std::string title_of(const ApiHostEntry &entry, float width)
{
    std::string_view name = entry.name;
    size_t length = std::min(name.size(), TITLE_BYTES);
    while (length > 0 && (entry.name[length] & 0xC0) == 0x80)
        length--; // Not in the middle of a character.
    return ui_elide(name.substr(0, length), Font::Bold20, width);
}

std::string owner_of(const ApiHostEntry &entry, const ApiUser &user)
{
    if (entry.guest_access)
        return entry.event_name;
    if (entry.self)
        return "This Computer";
    if (entry.user_id == user.id)
        return "Your Computer";
    if (entry.user_id == 0 && !*entry.user_name)
        return "Shared Computer";
    return user_tag(entry.user_name, entry.user_id);
}

void publish_secret(const UiContext &context)
{
    if (context.hosting)
        host_apply_config(*context.hosting, config_get_host_config(), config_get_wscfg());
    context.request(UI_CB_SETTINGS_APPLY);
}

// The secret lives in the link layer, so it ends with the process at the latest.
void start_sharing(UiState &state, const UiContext &context, const ApiHostEntry &entry)
{
    ShareTarget target{entry.peer_id, share_secret_create()};
    config_set_string(ConfigLayer::Link, "ws_secret", 0, target.secret);
    publish_secret(context);
    ImGui::SetClipboardText(share_link(target).c_str());
    notice_raise(state, {NoticeKind::Success, SHARED_NOTICE_MS, "Share link generated and copied to clipboard.",
                         "Give it to friends to let them connect to your computer.", "Got It"});
}

void share_field(UiState &state, const UiContext &context, std::string link, float width)
{
    float icon_width = px(24);
    ui_input_text(
        "SHARE_LINK", {link.data(), link.size() + 1},
        {.width = width - icon_width, .flags = ImGuiInputTextFlags_ReadOnly | ImGuiInputTextFlags_AutoSelectAll});
    ImGui::SameLine(0, px(8));
    ui_space(px(8));
    bool stop = ui_icon_link(ICON_CLOSE, COLOR_RED, COLOR_TEXT);
    ui_tooltip("Stop Sharing");
    if (!stop)
        return;

    config_unset_all_layers("ws_secret");
    publish_secret(context);
    notice_raise(state, {NoticeKind::Success, UNSHARED_NOTICE_MS, "", "Your share link has been invalidated."});
}

void card_action(UiState &state, const UiContext &context, const ApiHostEntry &entry, float width)
{
    bool busy = state.computers.client_busy;
    if (!entry.self) {
        if (ui_button("Connect", ButtonStyle::Primary, width, busy || state.user.can_upgrade_session))
            ui_connect(state, context, entry.peer_id, entry.name, nullptr);
    } else if (std::string secret = config_get_string(ConfigLayer::Effective, "ws_secret"); !secret.empty()) {
        share_field(state, context, share_link({entry.peer_id, secret}), width);
    } else if (ui_button("Share", ButtonStyle::Outline, width, busy)) {
        start_sharing(state, context, entry);
    }
}

void guest_count(uint32_t players)
{
    ImGui::SetCursorPos(px(10, 8));
    ImGui::BeginGroup();
    ui_text(ICON_GUESTS, Font::Icon16, COLOR_TEXT_DIM);
    ImGui::SameLine(0, px(3));
    ui_text(std::to_string(players), Font::Bold16, COLOR_TEXT_DIM);
    ImGui::EndGroup();
    ui_tooltip(format_text("%u guest%s connected", players, players > 1 ? "s" : ""));
}

void host_info_menu(ComputersState &computers, const ApiHostEntry &entry)
{
    ImVec2 cursor = ImGui::GetCursorScreenPos(), mouse = ImGui::GetMousePos();
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
        computers.popup_offset = {mouse.x - cursor.x, mouse.y - cursor.y};
        ImGui::OpenPopup(HOST_INFO_POPUP);
    }
    if (!ImGui::IsPopupOpen(HOST_INFO_POPUP))
        return;

    const MenuItem items[] = {
        {"PEER ID", 0, Font::Bold16, COLOR_TEXT_DIM},
        {entry.peer_id, INFO_PEER_ID, Font::Regular16},
        {"BUILD", 0, Font::Bold16, COLOR_TEXT_DIM},
        {entry.build, INFO_BUILD, Font::Regular16},
    };
    if (int32_t row = ui_popup_menu(HOST_INFO_POPUP, {.width = px(220), .offset = computers.popup_offset}, items))
        ImGui::SetClipboardText(row == INFO_PEER_ID ? entry.peer_id : entry.build);
}

void card_picture(ComputersState &computers, const ApiHostEntry &entry)
{
    bool team = *entry.team_id != '\0';
    if (team) {
        ImGui::SetCursorPosY(px(14));
        ui_text_centered(entry.guest_access ? "GUEST ACCESS" : "ZUZUD", Font::Bold16, COLOR_TEXT_DIM);
    }

    float size = px(110), top = px(32);
    ImGui::SetCursorPosY(top);
    ui_align_center(size);
    ui_image(ui_image_get(team         ? ARTWORK_TEAM_COMPUTER
                          : entry.self ? ARTWORK_THIS_COMPUTER
                                       : ARTWORK_COMPUTER),
             {size, size});
    host_info_menu(computers, entry);

    if (!team && !entry.self) {
        ImGui::SetCursorPosY(top + px(21));
        ui_align_center(px(53));
        ui_avatar(entry.user_id, px(53));
    }
    ImGui::SetCursorPosY(top + size);
}

void wide_card(UiState &state, const UiContext &context, const ApiHostEntry &entry, ImVec2 size)
{
    float width = ImGui::GetContentRegionAvail().x;
    if (entry.players > 0)
        guest_count(entry.players);
    card_picture(state.computers, entry);

    ui_space(px(14));
    ui_text_centered(title_of(entry, width), Font::Bold20);
    ui_space(px(4));
    ui_text_centered(ui_elide(owner_of(entry, state.user), Font::Regular16, width), Font::Regular16, COLOR_TEXT_DIM);

    ImGui::SetCursorPosY(size.y - px(56));
    card_action(state, context, entry, width);
}

void compact_card(UiState &state, const UiContext &context, const ApiHostEntry &entry, ImVec2 size)
{
    auto centered = [&](float x, float height) { ImGui::SetCursorPos({x, std::floor((size.y - height) / 2)}); };
    float avatar = px(46), action_width = px(95), margin = px(12);
    float text_x = avatar + 2 * margin, action_x = size.x - margin - action_width;
    float text_width = action_x - text_x - px(6);

    centered(margin, avatar);
    ui_avatar(entry.user_id, avatar);

    centered(text_x, px(36));
    ImGui::BeginGroup();
    ui_text(title_of(entry, text_width), Font::Bold20);
    ui_text(ui_elide(owner_of(entry, state.user), Font::Regular16, text_width), Font::Regular16, COLOR_TEXT_DIM);
    ImGui::EndGroup();

    centered(action_x, px(36));
    card_action(state, context, entry, action_width);
}

} // namespace

void computer_card(UiState &state, const UiContext &context, const ApiHostEntry &entry, ImVec2 size)
{
    bool compact = ui_compact();
    ImU32 color = entry.self ? COLOR_RULE : compact ? COLOR_WELL : COLOR_PANEL;
    ChildFrame frame = ui_child_frame("CARD", {color, size, px(compact ? 0 : 20, 0), px(8)});
    if (frame.visible())
        compact ? compact_card(state, context, entry, size) : wide_card(state, context, entry, size);
}
