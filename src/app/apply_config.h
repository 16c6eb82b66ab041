// Bringing the running services in line with the settings.
#pragma once

struct AppState;
struct UiState;

// On the thread of the window that owns `ui`.
void app_apply_config(AppState &state, UiState &ui, bool save);
