// The strip below the pages: who is connected to this computer or waits to be, and the box for joining another.
#include "app/component/computers.h"
#include "app/component/kit/images.h"
#include "app/component/share_link.h"
#include "app/component/state.h"
#include "app/hosting/hosting.h"
#include "core/config.h"
#include "session/host.h"

#include <cmath>
#include <ctime>

namespace {

constexpr const char *GUEST_POPUP = "GUEST_POPUP";
constexpr float AVATAR_SIZE = 36;
constexpr float GUEST_WIDTH = 132;
constexpr float JOIN_FIELD_WIDTH = 240;
constexpr float JOIN_BUTTON_WIDTH = 60;

enum GuestAction {
    GUEST_GAMEPAD = 1,
    GUEST_KEYBOARD,
    GUEST_MOUSE,
    GUEST_KICK,
    GUEST_ACCEPT,
    GUEST_REJECT,
};

std::string name_of(const MorvekGuest &guest)
{
    return user_tag(guest.name, guest.user_id);
}

MenuItem permission_row(const char *label, GuestAction action, bool granted)
{
    return {.label = label,
            .value = action,
            .color = granted ? COLOR_TEXT : COLOR_TEXT_FAINT,
            .icon = granted ? ICON_SUCCESS : ICON_CLOSE,
            .closes = false};
}

std::vector<MenuItem> guest_rows(const MorvekGuest &guest)
{
    MenuItem name{name_of(guest), 0, Font::Bold20};
    if (guest.state == GuestState::Waiting)
        return {name,
                {"WAITING TO CONNECT", 0, Font::Bold16, COLOR_YELLOW},
                {.label = "Accept", .value = GUEST_ACCEPT, .icon = ICON_ACCEPT},
                {.label = "Reject", .value = GUEST_REJECT, .color = COLOR_RED, .icon = ICON_CLOSE}};
    // Connected, and not yet in: it may only be sent away.
    if (guest.state == GuestState::Connecting)
        return {name,
                {"CONNECTING", 0, Font::Bold16, COLOR_YELLOW},
                {.label = "Kick", .value = GUEST_KICK, .color = COLOR_RED, .icon = ICON_LOG_OUT}};
    if (guest.state == GuestState::Connected)
        return {name,
                {"CONNECTED", 0, Font::Bold16, rgb(0x7BBF48)},
                permission_row("Gamepad", GUEST_GAMEPAD, guest.perms.gamepad),
                permission_row("Keyboard", GUEST_KEYBOARD, guest.perms.keyboard),
                permission_row("Mouse", GUEST_MOUSE, guest.perms.mouse),
                {.label = "Kick", .value = GUEST_KICK, .color = COLOR_RED, .icon = ICON_LOG_OUT}};
    return {name};
}

// Opens above the cursor.
void guest_popup(HostingContext &hosting, const MorvekGuest &guest)
{
    if (!ImGui::IsPopupOpen(GUEST_POPUP))
        return;

    auto flip = [&](bool MorvekPermissions::*permission) {
        MorvekPermissions permissions = guest.perms;
        permissions.*permission = !(permissions.*permission);
        hosting_set_permissions(hosting, guest.id, permissions);
    };
    switch (ui_popup_menu(GUEST_POPUP, {px(200), px(-6, -8), {0, 1}}, guest_rows(guest))) {
    case GUEST_GAMEPAD:
        return flip(&MorvekPermissions::gamepad);
    case GUEST_KEYBOARD:
        return flip(&MorvekPermissions::keyboard);
    case GUEST_MOUSE:
        return flip(&MorvekPermissions::mouse);
    case GUEST_KICK:
        return hosting_kick_guest(hosting, guest.id);
    case GUEST_ACCEPT:
        return hosting_answer_guest(hosting, guest, true);
    case GUEST_REJECT:
        return hosting_answer_guest(hosting, guest, false);
    }
}

void guest_avatar_button(HostingContext &hosting, const MorvekGuest &guest, bool &popup_opened)
{
    guest_popup(hosting, guest);

    float size = px(AVATAR_SIZE);
    bool open = ui_custom_button("", {.rounding = size / 2}, {size, size});
    open |= ImGui::IsItemClicked(ImGuiMouseButton_Right);

    // Opening a popup would close a dialog that the user is in the middle of.
    if (guest.state == GuestState::Waiting && !ui_modal_is_open())
        open |= !std::exchange(popup_opened, true);
    if (open)
        ImGui::OpenPopup(GUEST_POPUP);

    bool dimmed = ImGui::IsItemHovered() || ImGui::IsPopupOpen(GUEST_POPUP);
    ImGui::GetWindowDrawList()->AddImageRounded(ui_image_avatar(guest.user_id, size), ImGui::GetItemRectMin(),
                                                ImGui::GetItemRectMax(), {0, 0}, {1, 1},
                                                with_alpha(IM_COL32_WHITE, dimmed ? 166 : 255), size / 2);
    ui_tooltip(format_text("%s  -  %.1fms", name_of(guest).c_str(), guest.video[0].network_latency));
}

// Beside the last item.
void guest_input_icons(const MorvekGuest &guest)
{
    int64_t now = std::time(nullptr);
    const struct {
        const char *icon;
        bool granted;
        bool active;
    } inputs[] = {
        {ICON_KEYBOARD, guest.perms.keyboard, guest.last_key == now},
        {ICON_MOUSE, guest.perms.mouse, guest.last_button == now || guest.last_pen == now},
        {ICON_GAMEPAD, guest.perms.gamepad, guest.last_gamepad == now},
    };

    ImVec2 position{ImGui::GetItemRectMax().x + px(8), ImGui::GetItemRectMin().y + px(8)};
    for (auto [icon, granted, active] : inputs) {
        ImU32 color = granted ? (active ? rgb(0x93CA68) : COLOR_TEXT) : (active ? rgb(0xF62E6A) : rgb(0x4B4A4B));
        ui_draw_text(position, icon, Font::Icon20, color);
        position.x += px(24);
    }
}

// Guests that do not fit go into further rows, which are reached by scrolling.
void guest_list(HostingContext &hosting, std::span<const MorvekGuest> guests, bool &popup_opened, float width)
{
    float height = ImGui::GetWindowHeight(), inset = std::floor((height - px(AVATAR_SIZE)) / 2);
    ImGui::SetCursorPosY(std::floor((height - px(20)) / 2));
    ui_text("GUESTS", Font::Bold20);
    ImGui::SameLine(0, px(20));
    ImGui::SetCursorPosY(0);

    width -= ImGui::GetCursorPosX();
    ChildFrame frame =
        ui_child_frame("GUEST_LIST", {.size = {width, height}, .padding = {px(4), inset}, .scrollable = true});
    size_t columns = std::max<size_t>(1, static_cast<size_t>(width / px(GUEST_WIDTH)));
    for (size_t i = 0; i < guests.size(); i++) {
        Style guest;
        guest.id(static_cast<int32_t>(guests[i].id));
        ImGui::SetCursorPos({px(4) + i % columns * px(GUEST_WIDTH), inset + i / columns * (px(AVATAR_SIZE) + px(4))});
        guest_avatar_button(hosting, guests[i], popup_opened);
        guest_input_icons(guests[i]);
    }
}

void join_box(UiState &state, const UiContext &context)
{
    auto &text = state.computers.join_text;
    bool entered = ui_input_text(
        "JOIN", text,
        {.placeholder = "Join with a share link or Peer ID.", .width = px(JOIN_FIELD_WIDTH), .translucent = true});
    auto target = share_link_parse(text);
    ImGui::SameLine(0, px(10));
    bool pressed = ui_button("Join", ButtonStyle::Outline, px(JOIN_BUTTON_WIDTH), !target);
    if (!target || !(pressed || entered))
        return;

    ui_connect(state, context, target->peer_id.c_str(), "", target->secret.c_str());
    text[0] = '\0';
}

} // namespace

bool has_connected_guests(const UiContext &context)
{
    return context.hosting && !host_get_guests(*context.hosting, GUESTS_CONNECTED).empty();
}

void guests_sidebar(UiState &state, const UiContext &context, ImVec2 size)
{
    ui_rule(size.x, px(1));
    float margin = px(24);
    ChildFrame frame = ui_child_frame("GUESTS", {.color = COLOR_PAGE, .padding = {margin, 0}});
    float join_x = size.x - margin - px(JOIN_FIELD_WIDTH) - px(10) - px(JOIN_BUTTON_WIDTH);

    std::vector<MorvekGuest> guests;
    if (context.hosting)
        guests = host_get_guests(*context.hosting, GUESTS_WAITING | GUESTS_CONNECTED);
    if (guests.empty())
        state.computers.guest_popup_opened = false;
    else
        guest_list(*context.hosting, guests, state.computers.guest_popup_opened, join_x - margin);

    if (config_get_bool(ConfigLayer::Effective, "app_client")) {
        ImGui::SetCursorPos({join_x, std::floor((ImGui::GetWindowHeight() - px(36)) / 2)});
        join_box(state, context);
    }
}
