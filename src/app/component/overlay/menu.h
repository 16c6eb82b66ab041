// The button that floats over the video, the connection's menu that it opens, and the statistics shown with the menu.
#pragma once

#include "app/component/ui.h"

#include <imgui.h>

constexpr const char *BUTTON_MENU = "BUTTON_MENU";

// Draws all three. True when they want the input.
bool overlay_button(UiState &state, const UiContext &context);

// Draws the menu while it is open, beside the button at this place.
void overlay_menu(UiState &state, const UiContext &context, ImVec2 button);

float overlay_stats_height();
void overlay_stats_bar(const UiContext &context);
