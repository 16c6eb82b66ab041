// Where a window's pointer input goes while the interface covers part of the stream. A press, a pen's touch and their
// pointer belong to the interface when they begin on it, and otherwise to the host; the release, the lift and the
// motion while a button is held follow them there, so that neither side is left with a button held down.
#pragma once

#include "tesqua/events.h"

struct PointerClaims {
    uint32_t interface_buttons = 0; // Bits 1 << TSQ_Button of the buttons held down since a press that it took.
    uint32_t host_buttons = 0;      // And of those held down since a press that went to the host.
    bool pen_on_interface = false;  // The pen touches since it touched down on the interface.
    bool pen_on_host = false;
};

// Main thread. True when a pointer event is the interface's: `covered` says whether it falls where the interface takes
// input. Any other event is the interface's when it is covered.
bool pointer_claims_take(PointerClaims &claims, const TSQ_Event &event, bool covered);
