// The way of the user's input from its window to the user interface and to the host. Main thread.
#pragma once

struct AppState;
struct TSQ_Event;

// Shows an event to its window's user interface and, unless that keeps it, sends it to the host.
void app_route_input(AppState &state, const TSQ_Event &event);
