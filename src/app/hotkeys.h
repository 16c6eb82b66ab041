// The hotkeys that the application itself acts on; the user interface handles the others.
#pragma once

#include <cstdint>

struct AppState;

// Main thread.
void app_register_hotkeys(AppState &state, bool save);
void app_remove_hotkeys(AppState &state);
void app_hotkey(AppState &state, uint8_t window, uint32_t id);

// The values of "client_immersive": what is kept from the local desktop and given to the host.
enum ImmersiveMode : int32_t {
    IMMERSIVE_OFF = 0,
    IMMERSIVE_BOTH = 1,
    IMMERSIVE_KEYBOARD = 2,
    IMMERSIVE_MOUSE = 3,
};

// Any thread.
void app_apply_immersive(AppState &state, int32_t mode);
