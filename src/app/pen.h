// Pen input, which is for the host's owner and only with "client_enhanced_pen".
#pragma once

#include "tesqua/app.h"

struct AppState;

// Switches pen input on or off. Any thread.
void app_update_pen(AppState &state);

// The main thread owns the Wintab context, and brings it in line with what other threads have switched.
void app_follow_pen(AppState &state);

// The window-message hook of the platform app; `opaque` is the AppState.
intptr_t app_hwnd_hook(TSQ_App *app, TSQ_Window window, HWND__ *hwnd, uint32_t message, uintptr_t wparam,
                       intptr_t lparam, bool *handled, void *opaque);
