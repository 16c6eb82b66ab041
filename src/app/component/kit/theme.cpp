#include "app/component/kit/theme.h"

#include "app/component/current.h"
#include "app/component/glue/glue.h"

#include <imgui_internal.h>

#include <cmath>

namespace {

constexpr float COMPACT_WIDTH = 768;

constexpr std::pair<ImGuiCol, ImU32> BASE_COLORS[] = {
    {ImGuiCol_Text, COLOR_TEXT},
    {ImGuiCol_TextDisabled, COLOR_TEXT_FAINT},
    {ImGuiCol_TextSelectedBg, with_alpha(COLOR_ACCENT, 110)},
    {ImGuiCol_WindowBg, COLOR_NONE},
    {ImGuiCol_PopupBg, COLOR_BLACK},
    {ImGuiCol_ModalWindowDimBg, COLOR_DEEP_SHADE},
    {ImGuiCol_Border, COLOR_RULE},
    {ImGuiCol_Separator, COLOR_RULE},
    {ImGuiCol_SeparatorActive, COLOR_RULE},
    {ImGuiCol_SeparatorHovered, COLOR_RULE},
    {ImGuiCol_Header, COLOR_PAGE},
    {ImGuiCol_HeaderActive, COLOR_RULE},
    {ImGuiCol_HeaderHovered, COLOR_RULE},
    {ImGuiCol_ScrollbarBg, COLOR_NONE},
    {ImGuiCol_ScrollbarGrab, COLOR_RULE},
    {ImGuiCol_ScrollbarGrabActive, COLOR_RULE},
    {ImGuiCol_ScrollbarGrabHovered, COLOR_RULE},
    {ImGuiCol_NavHighlight, COLOR_ACCENT},
};

} // namespace

void ui_theme_apply()
{
    ImGuiStyle &style = ImGui::GetStyle();
    for (auto [index, color] : BASE_COLORS)
        style.Colors[index] = ImGui::ColorConvertU32ToFloat4(color);

    style.ScrollbarSize = px(ui_compact() ? 4 : 12);
    style.ScrollbarRounding = px(4);
    style.WindowBorderSize = style.PopupBorderSize = style.WindowRounding = style.IndentSpacing = 0;
    style.WindowPadding = style.FramePadding = style.ItemSpacing = style.ItemInnerSpacing = {};
}

ImFont *ui_font(Font font)
{
    return current_glue().fonts[static_cast<size_t>(font)];
}

float ui_scale()
{
    return current_glue().scale;
}

float px(float length)
{
    return std::round(length * ui_scale());
}

ImVec2 px(float x, float y)
{
    return {px(x), px(y)};
}

bool ui_compact()
{
    return px(COMPACT_WIDTH) >= ImGui::GetIO().DisplaySize.x;
}

Style &Style::font(Font face)
{
    ImGui::PushFont(ui_font(face));
    fonts_++;
    return *this;
}

Style &Style::color(ImGuiCol index, ImU32 value)
{
    ImGui::PushStyleColor(index, value);
    colors_++;
    return *this;
}

Style &Style::var(ImGuiStyleVar index, float value)
{
    ImGui::PushStyleVar(index, value);
    vars_++;
    return *this;
}

Style &Style::var(ImGuiStyleVar index, ImVec2 value)
{
    ImGui::PushStyleVar(index, value);
    vars_++;
    return *this;
}

Style &Style::id(int32_t value)
{
    ImGui::PushID(value);
    ids_++;
    return *this;
}

Style &Style::id(const char *value)
{
    ImGui::PushID(value);
    ids_++;
    return *this;
}

Style &Style::no_navigation(bool excluded)
{
    ImGui::PushItemFlag(ImGuiItemFlags_NoNav, excluded);
    flags_++;
    return *this;
}

void Style::undo()
{
    for (; fonts_ > 0; fonts_--)
        ImGui::PopFont();
    for (; ids_ > 0; ids_--)
        ImGui::PopID();
    for (; flags_ > 0; flags_--)
        ImGui::PopItemFlag();
    ImGui::PopStyleColor(std::exchange(colors_, 0));
    ImGui::PopStyleVar(std::exchange(vars_, 0));
}
