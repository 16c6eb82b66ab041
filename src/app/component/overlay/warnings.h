// The pulsing badges that warn of a poor stream.
#pragma once

#include "app/component/overlay/overlay.h"

// Raises and ends the warnings of this window's stream, and draws the badges from the given place in their row on.
void overlay_warnings(OverlayState &overlay, const UiContext &context, uint32_t first_place);
