// What stands above a page: the top bar, the page's title and the warning of an old system.
#include "app/component/kit/images.h"
#include "app/component/root.h"
#include "app/component/state.h"
#include "operator.h"
#include "tesqua/system.h"

#include <cmath>

namespace {

constexpr float BAR_HEIGHT = 64;

struct EndOfSupport {
    const char *oldest_supported;
    const char *date = "1st October 2022";
    ImU32 background = COLOR_RED;
    ImU32 text = COLOR_TEXT;
};

std::optional<EndOfSupport> end_of_support(uint32_t platform)
{
    std::pair version{platform_major(platform), platform_minor(platform)};
    if (platform & TSQ_OS_WINDOWS && version.first < 10)
        return EndOfSupport{"Windows 10"};
    if (platform & TSQ_OS_MACOS && version == std::pair{10u, 14u})
        return EndOfSupport{"10.15", "April 15th 2023", rgb(0xF4DA1E), COLOR_BLACK};
    if (platform & TSQ_OS_MACOS && version < std::pair{10u, 14u})
        return EndOfSupport{"10.15"};
    if (platform & TSQ_OS_ANDROID && version.first < 28)
        return EndOfSupport{"Android 9 (Pie)"};
    return std::nullopt;
}

// Returns where it begins.
float user_badge(const ApiUser &user, float bar_width)
{
    std::string name = user_tag(user.name, user.id);
    float x = bar_width - ui_text_size(name, Font::Bold16).x - px(56);
    ImGui::SetCursorPos({x, px(20)});
    ui_avatar(user.id, px(24));
    ImGui::SameLine(0, px(8));
    ui_space(px(4));
    ui_text(name, Font::Bold16);
    return x;
}

} // namespace

void ui_top_bar(UiState &state, const UiContext &context, float width, float inset)
{
    {
        ChildFrame frame = ui_child_frame("TOP_BAR", {COLOR_PAGE, {width, px(BAR_HEIGHT)}});
        const ApiUser &user = state.user;
        bool banner = (user.can_upgrade_session || user.can_downgrade_session) && !has_connected_guests(context);

        // The compact layout has room for only one of the two.
        float free_width = user.id != 0 && !(banner && ui_compact()) ? user_badge(user, width) : width;
        if (banner) {
            reauth_banner(state, inset, free_width - px(10));
            state.notice.offset = px(40);
        }
    }
    ui_rule(width, px(1));
}

void ui_page_header(std::string_view title, std::string_view subtitle, float width, bool build_label)
{
    constexpr const char *BUILD = "Build " MORVEK_BUILD;
    float left = ImGui::GetCursorPosX();
    float build_width = build_label ? ui_text_size(BUILD, Font::Regular20).x : 0;

    ui_space(px(10));
    ui_text(title, Font::Light68);
    ImGui::SetCursorPosX(left + px(5));
    ui_text_wrapped(subtitle, Font::Regular20, COLOR_TEXT, width - build_width - px(15));
    if (build_label) {
        ImGui::SameLine(left + width - build_width);
        ui_text(BUILD, Font::Regular20, COLOR_TEXT_DIM);
        ui_tooltip("Build Date: " MORVEK_BUILD_DATE);
    }
    ui_space(px(15));
    ui_rule(width, px(3));
}

void ui_os_support_banner(const UiContext &context, float width)
{
    auto end = end_of_support(TSQ_GetPlatform());
    if (!end)
        return;

    std::string message =
        format_text("Morvek is no longer supported on OS's older than %s as of %s.", end->oldest_supported, end->date);
    float padding = px(20);
    float height = ui_text_size(message, Font::Regular20, width - 2 * padding).y + px(20) + 2 * padding;
    {
        ChildFrame frame = ui_child_frame("OS_SUPPORT", {end->background, {width, height}, {padding, padding}});
        ui_text_wrapped(message, Font::Regular20, end->text);
        ui_text("For more info, ", Font::Regular20, end->text);
        ImGui::SameLine();
        if (ui_custom_button("click here", {.text = end->text, .rounding = px(4)}))
            context.open_url("https://" MORVEK_SUPPORT_HOST "/hc/en-us/articles/supported-systems");
        ImGui::SameLine();
        ui_text(".", Font::Regular20, end->text);
    }
    ui_space(px(15));
}
