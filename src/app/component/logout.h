// The sidebar's menu for quitting and for logging out.
#pragma once

#include "app/component/ui.h"

constexpr const char *LOGOUT_POPUP = "LOGOUT_POPUP";

// Draws the popup while it is open. `vertical` is how the sidebar lies.
void logout_popup(UiState &state, const UiContext &context, bool vertical);
