// The tabs of the settings page, and the section that each shows.
#include "app/component/current.h"
#include "app/component/glue/glue.h"
#include "app/component/settings/rows.h"
#include "app/component/settings/sections.h"
#include "app/component/state.h"
#include "app/hosting/hosting.h"
#include "core/config.h"
#include "core/os.h"

#include <cmath>

namespace {

constexpr const char *DASHBOARD_URL = "https://" MORVEK_ACCOUNT_HOST "/dashboard";

void client_section(const SettingsPage &page)
{
    settings_video_note(page);
    settings_rows(page, CLIENT_ROWS);
    settings_footer(page, false);
}

void host_section(const SettingsPage &page)
{
    if (os_is_win8_or_later()) {
        settings_video_note(page);
        settings_rows(page, HOST_ROWS);
    }
    settings_footer(page, true);
}

template <const std::span<const SettingRow> &ROWS>
void table_section(const SettingsPage &page)
{
    settings_rows(page, ROWS);
    settings_footer(page, false);
}

// True when its check box changed.
bool application_line(const SettingsPage &page, ApplicationEntry &application)
{
    Style style;
    style.id(static_cast<int32_t>(TSQ_DJB2(application.path.c_str()))).var(ImGuiStyleVar_ItemSpacing, px(10, 15));
    const bool changed = ui_toggle("", application.approved);
    ImGui::SameLine();
    ui_image(ui_image_program_icon(application.path), px(20, 20));
    ImGui::SameLine();
    ui_text(ui_elide(application.title, Font::Regular20, page.width - px(70)));
    return changed;
}

void approved_apps_section(const SettingsPage &page)
{
    settings_rows(page, APPROVED_APPS_ROWS);
    if (!config_get_bool(ConfigLayer::Effective, "host_require_whitelist"))
        return ui_text("Approved Apps is disabled.", Font::Regular20, COLOR_TEXT_DIM);
    if (page.state.applications.empty())
        return ui_text("No applications detected.", Font::Regular20, COLOR_TEXT_DIM);

    for (ApplicationEntry &application : page.state.applications) {
        if (!application_line(page, application))
            continue;
        whitelist_store(page.context.data_folder, application);
        page.state.approved = whitelist_load(page.context.data_folder);
        if (page.context.hosting)
            host_set_app_filter(*page.context.hosting, json_text(page.state.approved));
    }
}

bool may_connect(const FeatureSet &)
{
    return config_get_bool(ConfigLayer::Effective, "app_client");
}

bool may_host(const FeatureSet &)
{
    return os_is_win8_or_later();
}

bool is_staff(const FeatureSet &features)
{
    return features.privileged;
}

bool has_experiments(const FeatureSet &features)
{
    return features.ten_bit_color || features.web_ui || features.mic_passthrough;
}

struct Tab {
    const char *label;
    ui_route route;
    const char *title;
    void (*section)(const SettingsPage &page);
    bool (*offered)(const FeatureSet &features) = nullptr; // Null for always.
    const char *tooltip = nullptr;
    float width = 750;
};

constexpr Tab TABS[] = {
    {"Client", ROUTE_TAB_CLIENT, "CLIENT SETTINGS", client_section, may_connect,
     "Settings that affect your connection to other computers or games."},
    {"Host", ROUTE_TAB_HOST, "HOST SETTINGS", host_section, may_host,
     "Settings that affect your computer while guests are connected to you.\n"
     "These settings take effect immediately, even while guests are connected."},
    {"Approved Apps", ROUTE_TAB_APPROVED_APPS, "APPROVED APPS", approved_apps_section, may_host,
     "Allow guests to only see and interact with certain applications."},
    {"Network", ROUTE_TAB_NETWORK, "NETWORK SETTINGS", table_section<NETWORK_ROWS>, nullptr,
     "Advanced network connectivity settings."},
    {"Secret", ROUTE_TAB_STAFF, "STAFF SETTINGS", table_section<STAFF_ROWS>, is_staff},
    {"Hotkeys", ROUTE_TAB_HOTKEYS, "HOTKEYS", hotkeys_section},
    {"Gamepad", ROUTE_TAB_GAMEPAD, "GAMEPAD MAPPING", gamepad_tester, may_connect, nullptr, 410},
    {"Experimental", ROUTE_TAB_EXPERIMENTAL, "EXPERIMENTAL SETTINGS", table_section<EXPERIMENTAL_ROWS>, has_experiments,
     "Experimental settings."},
};

// Lays the tabs out from left to right, on as many lines as the width needs.
class TabBar {
public:
    explicit TabBar(float width) : width_{width} {}

    bool tab(const char *label, bool selected, bool navigable)
    {
        const Font font = selected ? Font::Bold20 : Font::Regular20;
        const float width = ui_text_size(label, font).x;
        if (used_ > 0 && used_ + px(20) + width <= width_) {
            ImGui::SameLine(0, px(20));
            used_ += px(20) + width;
        } else {
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + px(5));
            used_ = px(5) + width;
        }
        Style style{font};
        style.var(ImGuiStyleVar_ItemSpacing, px(0, 15)).no_navigation(!navigable);
        return ui_text_button(label);
    }

private:
    float width_;
    float used_ = 0;
};

} // namespace

void settings_nav(UiState &state, const UiContext &context, float width)
{
    // The tester turns the controller's navigation off, so a controller could not leave it again.
    const bool by_controller = current_glue().last_input == InputKind::Controller;
    TabBar bar{width};
    for (const Tab &tab : TABS) {
        if (tab.offered && !tab.offered(context.features))
            continue;
        if (bar.tab(tab.label, state.route.shows(tab.route), !(by_controller && tab.route == ROUTE_TAB_GAMEPAD)))
            state.route.go(tab.route);
        // Below the row of tabs, where it hides none of the others.
        if (tab.tooltip)
            ui_tooltip(tab.tooltip, false, {ImGui::GetIO().MousePos.x, ImGui::GetItemRectMax().y + px(8)});
    }
    if (bar.tab("Account", false, false))
        context.open_url(DASHBOARD_URL);
    ui_rule(width, px(1));
}

void settings_page(UiState &state, const UiContext &context, float available_width)
{
    const Tab *tab = std::ranges::find_if(TABS, [&](const Tab &tab) { return state.route.shows(tab.route); });
    if (tab == std::end(TABS))
        return;

    const SettingsPage page{state, state.settings, context, std::min(available_width, px(tab->width))};
    ui_space(px(20));
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::floor((available_width - page.width) / 2));
    ImGui::BeginGroup();
    settings_section_header(page, tab->title);
    tab->section(page);
    ImGui::EndGroup();
}
