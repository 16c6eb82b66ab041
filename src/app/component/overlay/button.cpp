#include "app/component/current.h"
#include "app/component/glue/glue.h"
#include "app/component/kit/layout.h"
#include "app/component/overlay/menu.h"
#include "app/component/state.h"
#include "core/config.h"

#include <cmath>
#include <utility>

namespace {

constexpr float DRAG_THRESHOLD = 3;
constexpr ImU32 COLOR_ICON_AT_REST = rgb(0xF06055);

// Inside the window, and clear of the statistics bar.
ImVec2 button_position(const OverlayState &overlay)
{
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float size = px(OVERLAY_BUTTON_SIZE);
    return {std::max(std::min(std::round(display.x * overlay.button.x), display.x - size), 0.f),
            std::max(std::min(std::round(display.y * overlay.button.y), display.y - size), overlay_stats_height())};
}

void store_position(const OverlayState &overlay, const UiContext &context)
{
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const ImVec2 position = button_position(overlay);
    const auto steps = [](double pixels, double of) {
        return static_cast<int32_t>(pixels / of * OVERLAY_BUTTON_STEPS);
    };
    config_set_int(ConfigLayer::User, "client_overlay_button_x", context.window_index, steps(position.x, display.x));
    config_set_int(ConfigLayer::User, "client_overlay_button_y", context.window_index, steps(position.y, display.y));
    context.request(UI_CB_SETTINGS_SAVE);
}

// True on a click.
bool overlay_button_drag(OverlayState &overlay, const UiContext &context, ImVec2 position, bool hovered)
{
    const ImGuiIO &io = ImGui::GetIO();
    const ImVec2 mouse = io.MousePos;
    const bool down = io.MouseDown[ImGuiMouseButton_Left];
    OverlayDrag &drag = overlay.drag;

    if (!down) {
        const OverlayDrag ended = std::exchange(drag, {});
        if (ended.dragging)
            store_position(overlay, context);
        return ended.pressed_on_button && !ended.dragging && !ended.menu_was_open;
    }

    if (!drag.was_down)
        drag = {.was_down = true,
                .menu_was_open = ImGui::IsPopupOpen(BUTTON_MENU),
                .pressed_on_button = hovered,
                .press = mouse,
                .press_offset = {mouse.x - position.x, mouse.y - position.y}};
    const float distance = std::max(std::abs(mouse.x - drag.press.x), std::abs(mouse.y - drag.press.y));
    drag.dragging |= drag.pressed_on_button && distance > px(DRAG_THRESHOLD);
    if (drag.dragging)
        overlay.button = {(mouse.x - drag.press_offset.x) / io.DisplaySize.x,
                          (mouse.y - drag.press_offset.y) / io.DisplaySize.y};
    return false;
}

void draw_button(ImVec2 position, float size, bool menu_open, bool hovered)
{
    ImGui::GetWindowDrawList()->AddRectFilled(position, {position.x + size, position.y + size},
                                              menu_open ? COLOR_TEXT : with_alpha(COLOR_TEXT, 166), px(4));
    const ImVec2 icon = ui_text_size(ICON_OVERLAY_BUTTON, Font::Icon24);
    ui_draw_text({position.x + std::round((size - icon.x) / 2), position.y + std::round((size - icon.y) / 2)},
                 ICON_OVERLAY_BUTTON, Font::Icon24, menu_open || hovered ? COLOR_RED : COLOR_ICON_AT_REST);
}

} // namespace

bool overlay_button(UiState &state, const UiContext &context)
{
    OverlayState &overlay = state.overlay;
    const float size = px(OVERLAY_BUTTON_SIZE);
    const ImVec2 position = button_position(overlay);
    ui_claim_rect(position, {size, size});

    const bool hovered = ImGui::IsMouseHoveringRect(position, {position.x + size, position.y + size}, false);
    const bool clicked = overlay_button_drag(overlay, context, position, hovered);
    draw_button(position, size, ImGui::IsPopupOpen(BUTTON_MENU), hovered);
    if (clicked || current_glue().input.hotkeys[HOTKEY_MENU]) {
        ImGui::OpenPopup(BUTTON_MENU);
        context.request(UI_CB_STREAMS_REFRESH);
    }

    const bool menu_open = ImGui::IsPopupOpen(BUTTON_MENU);
    if (menu_open) {
        overlay_menu(state, context, position);
        overlay_stats_bar(context);
    }
    return overlay.drag.dragging || hovered || menu_open || ui_modal_is_open();
}
