#include "app/component/kit/widgets.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// Dear ImGui's own labels end at "##", so its button stays blank and the label is drawn over it.
bool labelled_button(std::string_view label, const ImFont &font, const ButtonLook &look, ImVec2 size)
{
    const std::string text{label};
    ImVec2 text_size = font.CalcTextSizeA(font.FontSize, FLT_MAX, 0, text.c_str());
    text_size.x = std::ceil(text_size.x);
    if (size.x == 0)
        size.x = text_size.x + 2 * look.padding.x;
    if (size.y == 0)
        size.y = text_size.y + 2 * look.padding.y;

    Style style;
    style.id(text.c_str())
        .color(ImGuiCol_Button, look.fill)
        .color(ImGuiCol_ButtonHovered, look.hovered)
        .color(ImGuiCol_ButtonActive, look.pressed)
        .color(ImGuiCol_Border, look.border)
        .var(ImGuiStyleVar_FrameBorderSize, look.border == COLOR_NONE ? 0 : std::max(1.f, px(1)))
        .var(ImGuiStyleVar_FrameRounding, look.rounding)
        .var(ImGuiStyleVar_FramePadding, look.padding);
    bool clicked = ImGui::Button("##button", size);

    if (ImGui::IsItemVisible()) {
        ImVec2 corner = ImGui::GetItemRectMin(), room = ImGui::GetItemRectSize();
        ImVec2 position{corner.x + std::floor((room.x - text_size.x) / 2),
                        corner.y + std::floor((room.y - text_size.y) / 2)};
        ImU32 color = ImGui::IsItemHovered() ? look.text_hovered : look.text;
        ImGui::GetWindowDrawList()->AddText(&font, font.FontSize, position, color, text.c_str());
    }
    return clicked;
}

ButtonLook button_colors(ButtonStyle style, bool disabled)
{
    if (disabled && style == ButtonStyle::Primary)
        return {.text = COLOR_TEXT_FAINT, .fill = rgb(0x5A5A5E)};
    if (disabled)
        return {.text = COLOR_HIGHLIGHT, .border = COLOR_HIGHLIGHT};

    switch (style) {
    case ButtonStyle::Primary:
        return {.fill = COLOR_ACCENT, .hovered = COLOR_ACCENT_HOVERED, .pressed = COLOR_ACCENT_PRESSED};
    case ButtonStyle::Secondary:
        return {.fill = with_alpha(COLOR_TEXT, 77),
                .hovered = with_alpha(COLOR_TEXT, 115),
                .pressed = with_alpha(COLOR_TEXT, 166)};
    case ButtonStyle::Warning:
        return {.text = COLOR_AMBER_DARK, .fill = COLOR_AMBER, .hovered = rgb(0xFFBB3B), .pressed = rgb(0xD08E0D)};
    default:
        return {.hovered = COLOR_HIGHLIGHT, .border = COLOR_TEXT};
    }
}

} // namespace

bool ui_custom_button(std::string_view label, const ButtonLook &look, ImVec2 size)
{
    return labelled_button(label, *ui_font(look.font), look, size);
}

bool ui_button(std::string_view label, ButtonStyle style, float width, bool disabled)
{
    bool pill = style == ButtonStyle::Secondary;
    ButtonLook look = button_colors(style, disabled);
    look.padding = px(16, pill ? 6 : 8);
    look.rounding = px(pill ? 16 : 4);
    return ui_custom_button(label, look, {width, 0}) && !disabled;
}

bool ui_text_button(std::string_view label, ImVec2 padding, bool dimmed)
{
    ButtonLook look{.text = dimmed ? COLOR_TEXT_DIM : COLOR_ACCENT,
                    .text_hovered = dimmed ? COLOR_TEXT_DIM : COLOR_ACCENT_HOVERED,
                    .padding = padding,
                    .rounding = px(4)};
    return labelled_button(label, *ImGui::GetFont(), look, {}) && !dimmed;
}

bool ui_icon_link(const char *icon, ImU32 color, ImU32 hovered, bool large)
{
    return ui_custom_button(icon, {.font = large ? Font::Icon20 : Font::Icon16,
                                   .text = color,
                                   .text_hovered = hovered,
                                   .padding = px(0, 2),
                                   .rounding = px(4)});
}

bool ui_toggle(std::string_view label, bool &value, bool read_only)
{
    const std::string text{label};
    Style style;
    style.id(text.c_str())
        .color(ImGuiCol_CheckMark, COLOR_TEXT)
        .color(ImGuiCol_Border, COLOR_BLACK)
        .color(ImGuiCol_FrameBg, COLOR_WELL)
        .color(ImGuiCol_FrameBgHovered, COLOR_HIGHLIGHT)
        .color(ImGuiCol_FrameBgActive, COLOR_HIGHLIGHT)
        .var(ImGuiStyleVar_FrameBorderSize, px(1))
        .var(ImGuiStyleVar_FrameRounding, px(4))
        .var(ImGuiStyleVar_FramePadding, ImVec2{});

    ImGui::BeginGroup();
    bool shown = value;
    bool clicked = ImGui::Checkbox("##toggle", &shown);
    if (!text.empty()) {
        ImGui::SameLine(0, px(10));
        ImGui::PushTextWrapPos(0);
        ImGui::TextUnformatted(text.c_str());
        ImGui::PopTextWrapPos();
        clicked |= ImGui::IsItemClicked();
    }
    ImGui::EndGroup();

    if (!clicked || read_only)
        return false;
    value = !value;
    return true;
}

void ui_tooltip(std::string_view text, bool always, ImVec2 at)
{
    if (!ImGui::IsItemHovered() || (ui_compact() && !always))
        return;

    const float wrap = ImGui::GetIO().DisplaySize.x - px(20);
    if (at.x > 0 && at.y > 0) {
        ImFont *font = ui_font(Font::Regular16);
        float width = font->CalcTextSizeA(font->FontSize, FLT_MAX, wrap, text.data(), text.data() + text.size()).x;
        ImGui::SetNextWindowPos({std::max(0.f, std::min(at.x, wrap - width)), at.y});
    }
    Style style;
    style.color(ImGuiCol_PopupBg, COLOR_BLACK)
        .var(ImGuiStyleVar_WindowRounding, px(2))
        .var(ImGuiStyleVar_PopupBorderSize, 0.f)
        .var(ImGuiStyleVar_WindowPadding, px(5, 5));
    ImGui::BeginTooltip();
    ui_text_wrapped(text, Font::Regular16, COLOR_TEXT, wrap);
    ImGui::EndTooltip();
}
