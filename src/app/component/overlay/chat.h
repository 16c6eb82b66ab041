// The chat: the newest lines, shown for a while after each one, and the field for writing to the host.
#pragma once

#include "app/component/ui.h"

// True when the field has the keyboard, or is about to.
bool overlay_chat_box(UiState &state, const UiContext &context);
