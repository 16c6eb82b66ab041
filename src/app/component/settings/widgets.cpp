#include "app/component/settings/widgets.h"

#include "app/hosting/hosting.h"
#include "core/config.h"
#include "core/process.h"
#include "tesqua/file.h"
#include "tesqua/text.h"

#include <cmath>

namespace {

#define SUPPORT_ARTICLES "https://" MORVEK_SUPPORT_HOST "/hc/en-us/articles"

constexpr const char *DOWNLOADS_URL = "https://" MORVEK_SITE_HOST "/downloads";
constexpr const char *PLATFORM_LIBRARY_URL = "https://" MORVEK_SITE_HOST "/rovezidez";
constexpr const char *GAMEPAD_BUS_URL = "https://github.com/nefarius/ViGEmBus";
constexpr const char *GAMEPAD_BUS_AUTHOR = "Nefarius";
constexpr const char *GAMEPAD_BUS_AUTHOR_URL = "https://github.com/nefarius";

constexpr float COLUMN_GAP = 20;
constexpr size_t FIELD_SIZE = 256;

Sentence control_note(const SettingsPage &page)
{
    ui_space(px(10));
    return {page.context, page.control_width()};
}

void port_in_use_note(const SettingsPage &page, uint16_t port)
{
    control_note(page).text(format_text("Currently using %u.", port), COLOR_TEXT_FAINT);
}

std::string download_url(const DriverInfo &driver)
{
    return "https://" MORVEK_BUILD_HOST "/" + driver.download_path;
}

void driver_link(const SettingsPage &page, const DriverInfo &driver, const char *name)
{
    const char *version = driver.latest_version.c_str();
    Sentence note = control_note(page);
    if (driver.installed.present)
        note.text(driver.installed.text + " ").link(format_text("Latest version is %s", version), download_url(driver));
    else
        note.link(format_text("Download %s v%s", name, version), download_url(driver));
}

// Dear ImGui would cut a label at "##", and those of devices come from outside.
void draw_choice_label(ImVec2 position, const SettingChoice &choice, float width)
{
    ui_draw_text(position, ui_elide(choice.label, Font::Regular20, width), Font::Regular20, COLOR_TEXT);
}

} // namespace

float SettingsPage::control_width() const
{
    return std::round(width / 2) - px(COLUMN_GAP);
}

RowLayout::RowLayout(const SettingsPage &page, const char *label, const char *description)
{
    const ImVec2 start = ImGui::GetCursorPos();
    ImGui::BeginGroup();
    if (*label) {
        ui_text_wrapped(label, Font::Regular20, COLOR_TEXT, page.control_width());
        ui_space(px(10));
    }
    ui_text_wrapped(description, Font::Regular16, COLOR_TEXT, page.control_width());
    ImGui::EndGroup();

    ImGui::SameLine();
    ImGui::SetCursorPosX(start.x + page.width - page.control_width());
    ImGui::BeginGroup();
    style_.id(label);
}

RowLayout::~RowLayout()
{
    style_.undo();
    ImGui::EndGroup();
    ui_space(px(40));
}

std::optional<size_t> settings_combo(std::span<const SettingChoice> choices, size_t shown, float width)
{
    const ImVec2 padding = px(10, 10);
    const ImVec2 corner = ImGui::GetCursorScreenPos();
    Style style;
    style.var(ImGuiStyleVar_FrameBorderSize, px(1))
        .var(ImGuiStyleVar_FrameRounding, px(4))
        .var(ImGuiStyleVar_PopupRounding, px(4))
        .var(ImGuiStyleVar_WindowPadding, padding)
        .var(ImGuiStyleVar_FramePadding, padding)
        .color(ImGuiCol_FrameBgHovered, COLOR_RULE)
        .color(ImGuiCol_Border, COLOR_BLACK)
        .color(ImGuiCol_PopupBg, COLOR_BLACK);
    for (ImGuiCol part : {ImGuiCol_FrameBg, ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive})
        style.color(part, COLOR_WELL);

    std::optional<size_t> chosen;
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo("##choice", nullptr, ImGuiComboFlags_HeightLargest)) {
        for (size_t i = 0; i < choices.size(); i++) {
            Style row;
            row.id(static_cast<int32_t>(i)).var(ImGuiStyleVar_ItemSpacing, px(0, 10));
            const ImVec2 position = ImGui::GetCursorScreenPos();
            if (ImGui::Selectable("##entry", i == shown))
                chosen = i;
            if (i == shown)
                ImGui::SetItemDefaultFocus();
            draw_choice_label(position, choices[i], width - 2 * padding.x);
        }
        ImGui::EndCombo();
    }
    if (shown < choices.size())
        draw_choice_label({corner.x + padding.x, corner.y + padding.y}, choices[shown],
                          width - padding.x - ImGui::GetFrameHeight());
    return chosen;
}

// The draft is kept here because Dear ImGui drops its own when another widget takes the keyboard first.
std::optional<std::string> settings_text_field(const SettingsPage &page, const char *row_label,
                                               std::string_view current, const char *hint, ImGuiInputTextFlags flags)
{
    auto &drafts = page.state.drafts;
    const auto draft = drafts.find(row_label);
    char text[FIELD_SIZE];
    copy_text(text, draft == drafts.end() ? current : draft->second);

    ui_input_text("field", text, {.placeholder = hint, .width = page.control_width(), .flags = flags});
    if (ImGui::IsItemActive()) {
        drafts[row_label] = text;
        return std::nullopt;
    }
    drafts.erase(row_label);
    return current.substr(0, FIELD_SIZE - 1) == text ? std::nullopt : std::optional<std::string>{text};
}

void settings_disabled_field(const SettingsPage &page, const char *reason)
{
    char nothing[1] = "";
    ui_input_text("disabled", nothing,
                  {.placeholder = reason, .width = page.control_width(), .flags = ImGuiInputTextFlags_ReadOnly});
}

bool settings_download_button(const SettingsPage &page)
{
    const bool pressed = ui_button("Download", ButtonStyle::Outline, px(100));
    if (pressed)
        page.context.open_url(DOWNLOADS_URL);
    return pressed;
}

Sentence::Sentence(const UiContext &context, float width) : context_{context}, width_{width} {}

void Sentence::place(std::string_view piece)
{
    const float width = ui_text_size(piece, Font::Regular16).x;
    if (used_ > 0 && used_ + width <= width_)
        ImGui::SameLine(0, 0);
    else
        used_ = 0;
    used_ += width;
}

Sentence &Sentence::text(std::string_view text, ImU32 color)
{
    place(text);
    if (used_ > width_)
        ui_text_wrapped(text, Font::Regular16, color, width_);
    else
        ui_text(text, Font::Regular16, color);
    return *this;
}

bool Sentence::button(std::string_view label)
{
    const std::string shown = ui_elide(label, Font::Regular16, width_);
    place(shown);
    Style style{Font::Regular16};
    return ui_text_button(shown);
}

Sentence &Sentence::link(std::string_view label, std::string_view url)
{
    if (button(label))
        context_.open_url(url);
    return *this;
}

void settings_section_header(const SettingsPage &page, const char *title)
{
    ui_text(title, Font::Bold24);
    if (page.state.restart_needed) {
        ui_space(px(10));
        Sentence notice{page.context, page.width};
        if (notice.text("You must restart the app to allow your changes to take effect. ").button("Restart"))
            page.context.request(UI_CB_RESTART);
    }
    ui_space(px(30));
}

void settings_video_note(const SettingsPage &page)
{
    ui_text_wrapped("NOTE: Video settings here will only affect the primary stream / display. To persist settings "
                    "associated with the second stream / display, use the client overlay menu.",
                    Font::Regular16, COLOR_TEXT, page.width);
    ui_space(px(30));
}

void settings_footer(const SettingsPage &page, bool controller_credit)
{
    const auto line = [&] { return Sentence{page.context, page.width}; };
    Style style;
    style.no_navigation();

    Sentence advanced = line();
    if (advanced.text("For advanced usage, you can ").button("edit the configuration file directly"))
        process_open_as_user(join_path(page.context.data_folder, "config.txt").c_str());
    advanced.text(".");
    ui_space(px(5));
    line().text("Read more about the configuration file ").link("here", CONFIG_DOCUMENTATION_URL).text(".");
    ui_space(px(20));
    line().text("Morvek is built with ").link("rovezidez", PLATFORM_LIBRARY_URL).text(".");
    ui_space(px(20));

    if (controller_credit)
        line()
            .text("Morvek uses the ")
            .link("ViGEm", GAMEPAD_BUS_URL)
            .text(" virtual controller driver created by ")
            .link(GAMEPAD_BUS_AUTHOR, GAMEPAD_BUS_AUTHOR_URL)
            .text(".");
    ui_space(px(30));
}

void client_port_note(const SettingsPage &page)
{
    port_in_use_note(page, page.context.client_port);
}

void host_port_note(const SettingsPage &page)
{
    port_in_use_note(page, page.context.hosting ? hosting_current_port(*page.context.hosting) : 0);
}

void vdd_download_link(const SettingsPage &page)
{
    driver_link(page, page.state.display_driver, "Morvek Virtual Display Driver");
}

void vusb_download_link(const SettingsPage &page)
{
    driver_link(page, page.state.usb_driver, "Morvek Virtual USB Driver");
}

void dualsense_driver_note(const SettingsPage &page)
{
    control_note(page)
        .text("DualSense support requires ")
        .link("Driver 0.2.2.0", download_url(page.state.usb_driver))
        .text(" or higher.");
}

void mic_driver_note(const SettingsPage &page)
{
    control_note(page).link("Requires driver install on the host.", SUPPORT_ARTICLES "/microphone-driver");
}

void ds4_touchpad_note(const SettingsPage &page)
{
    control_note(page)
        .text("DS4 touchpad support requires ")
        .link("ViGEm 1.17", SUPPORT_ARTICLES "/touchpad-support")
        .text(".");
}
