// The window whose frame is being drawn. Dear ImGui has one current context in a process, so windows take turns under
// one lock, and this is valid only during a turn.
#pragma once

struct UiGlue;

UiGlue &current_glue();
