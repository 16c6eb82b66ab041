// The window whose frame is being drawn. Dear ImGui has one current context in a process, so windows take turns under
// one lock, and these are valid only during a turn.
#pragma once

struct UiContext;
struct UiGlue;
struct UiState;

UiGlue &current_glue();
UiState &current_state();
const UiContext &current_context();
