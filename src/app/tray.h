// The tray icon and its menu. Main thread.
#pragma once

#include <cstdint>

struct AppState;

enum TrayItem : uint32_t {
    TRAY_RESET_GAMEPADS = 1,
    TRAY_RUN_AT_LOGIN = 2,
    TRAY_RESTART = 3,
    TRAY_QUIT = 4,
};

void app_tray_create(AppState &state);
void app_tray_command(AppState &state, uint32_t item);
