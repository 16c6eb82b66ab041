#include "app/component/logout.h"
#include "app/component/root.h"
#include "app/component/state.h"
#include "core/config.h"
#include "core/log.h"
#include "core/process.h"
#include "operator.h"
#include "tesqua/file.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float BUTTON_SIZE = 50;
constexpr double LOG_OUT_REFUSED_MS = 5'000;

constexpr const char *HELP_POPUP = "HELP_POPUP";

enum HelpRow {
    HELP_SITE = 1,
    HELP_COMMUNITY,
    HELP_CONSOLE,
    HELP_LOG_FILE,
    HELP_TICKET,
};

struct SidebarButton {
    const char *tooltip;
    const char *icon;
    bool selected;
    ImU32 color = COLOR_TEXT;
    size_t badge = 0;
};

// Over the lower right corner of the last item.
void draw_badge(size_t count)
{
    std::string text = std::to_string(count);
    ImVec2 text_size = ui_text_size(text, Font::Bold16), end = ImGui::GetItemRectMax();
    ImVec2 size{std::max(px(17), text_size.x + px(8)), px(17)};
    ImVec2 corner{end.x - px(4) - size.x, end.y - px(4) - size.y};
    ImGui::GetWindowDrawList()->AddRectFilled(corner, {corner.x + size.x, corner.y + size.y}, COLOR_RED, size.y / 2);
    ui_draw_text({corner.x + std::floor((size.x - text_size.x) / 2), corner.y}, text, Font::Bold16, COLOR_TEXT);
}

bool ui_sidebar_button(const SidebarButton &button, bool vertical)
{
    float size = px(BUTTON_SIZE);
    bool clicked =
        ui_custom_button(button.icon,
                         {.font = Font::Icon24,
                          .text = button.selected && button.color == COLOR_TEXT ? COLOR_ACCENT : button.color,
                          .fill = button.selected ? COLOR_BLACK : COLOR_NONE,
                          .hovered = button.selected ? COLOR_BLACK : rgb(0x383A3B),
                          .pressed = rgb(0x2C2C2E),
                          .rounding = size / 2},
                         {size, size});
    if (button.badge > 0)
        draw_badge(button.badge);
    ui_tooltip(button.tooltip);

    if (vertical)
        ui_space(px(12));
    else
        ImGui::SameLine(0, px(18));
    return clicked;
}

void help_menu(UiState &state, const UiContext &context, bool vertical)
{
    if (!ImGui::IsPopupOpen(HELP_POPUP))
        return;

    const MenuItem items[] = {
        {"Help", HELP_SITE},
        context.features.team ? MenuItem{"Support Ticket", HELP_TICKET}
                              : MenuItem{MORVEK_COMMUNITY_NAME, HELP_COMMUNITY},
        {"Console", HELP_CONSOLE},
        {"Log File", HELP_LOG_FILE},
    };
    switch (ui_popup_menu(HELP_POPUP, sidebar_menu_place(px(150), vertical), items)) {
    case HELP_SITE:
        return context.open_url("https://" MORVEK_SUPPORT_HOST);
    case HELP_COMMUNITY:
        return context.open_url(MORVEK_COMMUNITY_URL);
    case HELP_TICKET:
        return context.open_url("https://" MORVEK_SUPPORT_HOST "/hc/en-us/requests/new");
    case HELP_CONSOLE:
        return state.route.go(ROUTE_CONSOLE);
    case HELP_LOG_FILE:
        return process_open_as_user(join_path(context.data_folder, LOG_FILE).c_str());
    }
}

void ask_to_log_out(UiState &state, const UiContext &context)
{
    if (!has_connected_guests(context))
        return ImGui::OpenPopup(LOGOUT_POPUP);
    notice_raise(state, {NoticeKind::Warning, LOG_OUT_REFUSED_MS, "Can not log out while guests are connected.",
                         "Disconnect or kick all guests before logging out.", "Dismiss"});
}

} // namespace

MenuPlace sidebar_menu_place(float width, bool vertical)
{
    return vertical ? MenuPlace{width, px(60, -10)} : MenuPlace{width, px(-10, -12), {0, 1}};
}

void ui_sidebar(UiState &state, const UiContext &context, float thickness, bool vertical)
{
    ChildFrame frame = ui_child_frame("SIDEBAR", {.color = COLOR_WELL,
                                                  .size = vertical ? ImVec2{thickness, 0} : ImVec2{0, thickness},
                                                  .padding = vertical ? px(7, 0) : px(0, 7)});
    bool friends = config_get_bool(ConfigLayer::Effective, "app_friends");
    float extra = friends ? px(20) : 0;
    if (vertical)
        ImGui::SetCursorPosY(std::max(0.f, std::floor(ImGui::GetWindowHeight() / 2) - px(140) - extra));
    else
        ImGui::SetCursorPosX(std::max(0.f, std::floor(ImGui::GetWindowWidth() / 2) - px(141) - extra));

    Router &route = state.route;
    if (ui_sidebar_button({"Computers", ICON_COMPUTERS, route.shows(ROUTE_COMPUTERS)}, vertical))
        route.go(ROUTE_COMPUTERS);
    if (ui_sidebar_button({"Settings", ICON_SETTINGS, route.shows(ROUTE_SETTINGS)}, vertical))
        route.go(config_get_bool(ConfigLayer::Effective, "app_client") ? ROUTE_TAB_CLIENT : ROUTE_TAB_HOST);

    if (friends) {
        friends_popup(state, vertical);
        size_t requests = state.friends.incoming.size();
        if (ui_sidebar_button({"Friends", ICON_FRIENDS, ImGui::IsPopupOpen(FRIENDS_POPUP), COLOR_TEXT, requests},
                              vertical))
            friends_open(state);
    }

    help_menu(state, context, vertical);
    if (ui_sidebar_button({"Help", ICON_HELP, ImGui::IsPopupOpen(HELP_POPUP)}, vertical))
        ImGui::OpenPopup(HELP_POPUP);

    logout_popup(state, context, vertical);
    if (ui_sidebar_button({"Log Out", ICON_LOG_OUT, ImGui::IsPopupOpen(LOGOUT_POPUP), COLOR_RED}, vertical))
        ask_to_log_out(state, context);
}
