// The root of every frame, and the main window with the pieces around its pages.
#pragma once

#include "app/component/context.h"
#include "app/component/kit/widgets.h"

#include <string_view>

struct UiState;

// Draws one frame. True when the overlay wants the input.
bool ui_root(UiState &state, const UiContext &context);

void ui_main_window(UiState &state, const UiContext &context);

// At the left in the wide layout, along the bottom in the compact one.
void ui_sidebar(UiState &state, const UiContext &context, float thickness, bool vertical);

// For a menu that is drawn just before its button in the sidebar.
MenuPlace sidebar_menu_place(float width, bool vertical);

void ui_top_bar(UiState &state, const UiContext &context, float width, float inset);

// `build_label` adds the application's version.
void ui_page_header(std::string_view title, std::string_view subtitle, float width, bool build_label);

// Draws nothing on a system that is still supported.
void ui_os_support_banner(const UiContext &context, float width);
