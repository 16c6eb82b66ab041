// The platform's events, on the main thread.
#pragma once

#include <cstdint>

struct AppState;
struct TSQ_Event;

// The event function of the platform app; `opaque` is the AppState.
void app_event(const TSQ_Event *event, void *opaque);

// A screen window closes. The main window ends its connection or, without one, retires to the tray.
void app_close_window(AppState &state, uint8_t window);
