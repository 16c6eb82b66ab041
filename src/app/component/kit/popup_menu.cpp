#include "app/component/kit/widgets.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float IMAGE_SIZE = 32;

// From a row's left edge to its label.
float label_inset(const MenuItem &item)
{
    if (item.image)
        return px(5) + px(IMAGE_SIZE) + px(10);
    return px(5) + (item.icon ? px(28) : 0);
}

float row_height(const MenuItem &item, const MenuPlace &place)
{
    return item.image ? px(IMAGE_SIZE) + 2 * px(4) : ui_font(item.font)->FontSize + 2 * place.padding;
}

void draw_row_content(const MenuItem &item)
{
    ImVec2 corner = ImGui::GetItemRectMin(), size = ImGui::GetItemRectSize();
    auto centered = [&](float inset, float height) {
        return ImVec2{corner.x + inset, corner.y + std::floor((size.y - height) / 2)};
    };

    if (item.image) {
        float side = px(IMAGE_SIZE);
        ImVec2 at = centered(px(5), side);
        ImGui::GetWindowDrawList()->AddImageRounded(item.image, at, {at.x + side, at.y + side}, {0, 0}, {1, 1},
                                                    IM_COL32_WHITE, side / 2);
    } else if (item.icon) {
        ui_draw_text(centered(px(5), ui_font(Font::Icon20)->FontSize), item.icon, Font::Icon20, item.color);
    }

    float inset = label_inset(item);
    ui_draw_text(centered(inset, ui_font(item.font)->FontSize), ui_elide(item.label, item.font, size.x - inset),
                 item.font, item.color);
}

bool menu_row(const MenuItem &item, const MenuPlace &place)
{
    ImVec2 size{ImGui::GetContentRegionAvail().x, row_height(item, place)};
    bool clicked = false;
    if (item.value == 0)
        ImGui::Dummy(size);
    else
        clicked = ui_custom_button("", {.hovered = COLOR_HIGHLIGHT, .rounding = px(4)}, size);

    if (ImGui::IsItemVisible())
        draw_row_content(item);
    return clicked;
}

// A menu grows for labels that are longer than its width allows.
void place_menu(const MenuPlace &place, std::span<const MenuItem> items, float padding)
{
    ImVec2 size{place.width, 2 * padding - place.spacing};
    for (const MenuItem &item : items) {
        size.x = std::max(size.x, label_inset(item) + ui_text_size(item.label, item.font).x + px(5) + 2 * padding);
        size.y += row_height(item, place) + place.spacing;
    }

    float margin = px(8);
    ImVec2 display = ImGui::GetIO().DisplaySize, cursor = ImGui::GetCursorScreenPos();
    size = {std::min(size.x, display.x - 2 * margin), std::min(size.y, display.y - 2 * margin)};
    auto inside = [&](float start, float length, float limit) {
        return std::max(margin, std::min(start, limit - margin - length));
    };
    ImGui::SetNextWindowSize(size);
    ImGui::SetNextWindowPos({inside(cursor.x + place.offset.x - size.x * place.pivot.x, size.x, display.x),
                             inside(cursor.y + place.offset.y - size.y * place.pivot.y, size.y, display.y)});
}

} // namespace

int32_t ui_popup_menu(const char *id, const MenuPlace &place, std::span<const MenuItem> items)
{
    if (!ImGui::IsPopupOpen(id))
        return 0;

    float padding = px(6);
    place_menu(place, items, padding);
    Style style;
    style.color(ImGuiCol_PopupBg, COLOR_BLACK)
        .var(ImGuiStyleVar_WindowPadding, {padding, padding})
        .var(ImGuiStyleVar_PopupRounding, px(8))
        .var(ImGuiStyleVar_PopupBorderSize, 0.f)
        .var(ImGuiStyleVar_ItemSpacing, {0, place.spacing});
    if (!ImGui::BeginPopup(id, ImGuiWindowFlags_NoMove))
        return 0;

    ui_controller_scroll();
    int32_t chosen = 0;
    for (const MenuItem &item : items) {
        Style row;
        row.id(item.value);
        if (!menu_row(item, place))
            continue;
        chosen = item.value;
        if (item.closes)
            ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
    return chosen;
}
