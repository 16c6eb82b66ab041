// The main window: the sidebar, the top bar, the guests' strip, and between them the page that the route names.
#include "app/component/root.h"
#include "app/component/state.h"
#include "core/config.h"
#include "core/os.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float SIDEBAR_THICKNESS = 64;
constexpr float GUESTS_HEIGHT = 60;
constexpr float PAGE_SPACING = 15;
constexpr float PAGE_MARGIN = 0.06f; // Of the content's width.
constexpr float COMPACT_GRID_MARGIN = 0.075f;
constexpr int MAX_COLUMNS = 5;

GridLayout grid_layout(float content_width)
{
    float gap = px(20);
    if (ui_compact()) {
        float width = content_width - 2 * std::floor(content_width * COMPACT_GRID_MARGIN);
        return {.width = width, .padding = {}, .gap = gap, .card = {width, px(75)}, .columns = 1};
    }

    ImVec2 card = px(220, 280);
    ImVec2 padding = px(40, 20);
    auto width_of = [&](int columns) { return columns * (card.x + gap) - gap + 2 * padding.x; };
    int columns = static_cast<int>(content_width * (1 - 2 * PAGE_MARGIN) / (card.x + gap / 2));
    columns = std::clamp(columns, 1, MAX_COLUMNS);
    if (columns > 1 && width_of(columns) > content_width - 2 * gap)
        columns--; // It would run under the scroll bar.
    return {width_of(columns), padding, gap, card, static_cast<uint32_t>(columns)};
}

const char *computers_subtitle()
{
    if (config_get_bool(ConfigLayer::Effective, "app_client"))
        return "Connect to your computer or a friend's computer in low latency desktop mode.";
    if (os_is_win8_or_later() && config_get_bool(ConfigLayer::Effective, "app_host"))
        return "This computer is in host-only mode. To connect to other computers please re-authenticate.";
    return "To connect to other computers, please re-authenticate.";
}

// A page's header, with the controls that belong to it.
void ui_page_frame(UiState &state, const UiContext &context, const char *title, const char *subtitle, float width)
{
    ui_page_header(title, subtitle, width, state.route.shows(ROUTE_SETTINGS));
    ui_space(px(PAGE_SPACING));
    if (state.route.shows(ROUTE_COMPUTERS)) {
        ui_os_support_banner(context, width);
        computers_status_line(state.computers, context, width);
    } else if (state.route.shows(ROUTE_SETTINGS)) {
        settings_nav(state, context, width);
    } else if (state.route.shows(ROUTE_CONSOLE)) {
        ui_console_page(state, width);
    }
    ui_space(px(PAGE_SPACING));
}

void page(UiState &state, const UiContext &context, const GridLayout &grid, ImVec2 size)
{
    bool settings = state.route.shows(ROUTE_SETTINGS), console = state.route.shows(ROUTE_CONSOLE);
    float margin = std::floor(settings || console ? size.x * PAGE_MARGIN : (size.x - grid.width) / 2);
    float width = size.x - 2 * margin;

    ChildFrame frame = ui_child_frame("PAGE", {.color = COLOR_PAGE, .size = size, .scrollable = !console});
    if (state.route.entered_any())
        ImGui::SetScrollY(0);
    ImGui::Indent(margin);
    if (settings) {
        ui_page_frame(state, context, "Settings", "Customize your Morvek experience.", width);
        settings_page(state, context, width);
    } else if (console) {
        ui_page_frame(state, context, "Console", "Debugging information.", width);
        ui_console_lines(state.console, {width, -px(PAGE_SPACING)});
    } else {
        ui_page_frame(state, context, "Computers", computers_subtitle(), grid.width);
        computers_grid(state, context, grid);
        ImGui::Dummy(px(0, PAGE_SPACING));
    }
    ImGui::Unindent(margin);
}

void content(UiState &state, const UiContext &context, ImVec2 size)
{
    ChildFrame frame = ui_child_frame("CONTENT", {COLOR_WELL, size});
    GridLayout grid = grid_layout(size.x);
    ui_top_bar(state, context, size.x, std::floor((size.x - grid.width) / 2));

    float guests_height = ui_compact() ? 0 : px(GUESTS_HEIGHT);
    page(state, context, grid, {size.x, std::max(1.f, ImGui::GetContentRegionAvail().y - guests_height)});
    if (!ui_compact())
        guests_sidebar(state, context, {size.x, guests_height});
}

} // namespace

void ui_main_window(UiState &state, const UiContext &context)
{
    ImVec2 window = ImGui::GetWindowSize();
    float thickness = px(SIDEBAR_THICKNESS);
    if (ui_compact()) {
        content(state, context, {window.x, window.y - thickness});
        ui_sidebar(state, context, thickness, false);
    } else {
        ui_sidebar(state, context, thickness, true);
        ImGui::SameLine();
        content(state, context, {window.x - thickness, window.y});
    }
}
