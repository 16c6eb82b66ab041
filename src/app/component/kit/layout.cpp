#include "app/component/kit/layout.h"

#include "app/component/current.h"
#include "app/component/glue/glue.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float LEAST_CONTROLLER_SCROLL = 0.1f;

// Dear ImGui takes a null end for a terminated text.
std::string_view never_null(std::string_view text)
{
    return text.empty() ? "" : text;
}

float content_width()
{
    return ImGui::GetWindowContentRegionMax().x - ImGui::GetWindowContentRegionMin().x;
}

} // namespace

ChildFrame ui_child_frame(const char *id, const ChildFrameLook &look)
{
    ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NavFlattened;
    if (!look.scrollable)
        flags |= ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;

    Style style;
    style.color(ImGuiCol_ChildBg, look.color)
        .var(ImGuiStyleVar_WindowPadding, look.padding)
        .var(ImGuiStyleVar_ChildRounding, look.rounding);
    bool visible = ImGui::BeginChild(id, look.size, false, flags);
    if (look.scrollable)
        ui_controller_scroll();
    return ChildFrame{visible};
}

void ui_controller_scroll()
{
    float distance = current_glue().input.controller_scroll;
    if (std::abs(distance) > LEAST_CONTROLLER_SCROLL)
        ImGui::SetScrollY(ImGui::GetScrollY() + distance);
}

void ui_space(float height)
{
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + height);
}

void ui_align_center(float width)
{
    ImGui::SetCursorPosX(ImGui::GetWindowContentRegionMin().x + std::floor((content_width() - width) / 2));
}

void ui_align_right(float width)
{
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - width));
}

void ui_rule(float width, float thickness)
{
    ImGui::Dummy({width, std::max(1.f, thickness)});
    ImGui::GetWindowDrawList()->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), COLOR_RULE);
}

ImVec2 ui_text_size(std::string_view text, Font font, float wrap_width)
{
    text = never_null(text);
    const ImFont &face = *ui_font(font);
    ImVec2 size = face.CalcTextSizeA(face.FontSize, FLT_MAX, wrap_width, text.data(), text.data() + text.size());
    return {std::ceil(size.x), size.y};
}

void ui_text(std::string_view text, Font font, ImU32 color)
{
    text = never_null(text);
    Style style{font};
    style.color(ImGuiCol_Text, color);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

void ui_text_wrapped(std::string_view text, Font font, ImU32 color, float width)
{
    ImGui::PushTextWrapPos(width > 0 ? ImGui::GetCursorPosX() + width : 0);
    ui_text(text, font, color);
    ImGui::PopTextWrapPos();
}

void ui_text_centered(std::string_view text, Font font, ImU32 color)
{
    const ImFont &face = *ui_font(font);
    while (!text.empty()) {
        std::string_view line = text.substr(0, text.find('\n'));
        const char *end = face.CalcWordWrapPositionA(1, line.data(), line.data() + line.size(), content_width());
        if (end != line.data())
            line = {line.data(), end};

        ui_align_center(ui_text_size(line, font).x);
        ui_text(line, font, color);
        text.remove_prefix(std::min(text.size(), text.find_first_not_of(" \n", line.size())));
    }
}

void ui_draw_text(ImVec2 position, std::string_view text, Font font, ImU32 color)
{
    text = never_null(text);
    const ImFont *face = ui_font(font);
    ImGui::GetWindowDrawList()->AddText(face, face->FontSize, position, color, text.data(), text.data() + text.size());
}

std::string ui_elide(std::string_view text, Font font, float width)
{
    text = text.substr(0, text.find('\n'));
    if (text.empty() || ui_text_size(text, font).x <= width)
        return std::string{text};

    constexpr const char *ELLIPSIS = "...";
    const ImFont &face = *ui_font(font);
    const char *end = nullptr;
    face.CalcTextSizeA(face.FontSize, width - ui_text_size(ELLIPSIS, font).x, 0, text.data(), text.data() + text.size(),
                       &end);
    return std::string{text.data(), end} + ELLIPSIS;
}
