// The platform's events, on the main thread.
#pragma once

#include <cstdint>

struct AppState;
struct TSQ_Event;

// The event function of the platform app; `opaque` is the AppState.
void app_event(const TSQ_Event *event, void *opaque);

// Shows an event to its window's user interface and, unless that keeps it, sends it to the host.
void app_route_input(AppState &state, const TSQ_Event &event);

// A screen window closes. The main window ends its connection or, without one, retires to the tray.
void app_close_window(AppState &state, uint8_t window);
