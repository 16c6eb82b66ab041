// The way of the user's input from its window to the user interface and to the host. Main thread.
#pragma once

struct AppState;
struct ClientWindow;
struct TSQ_Event;

// Shows an event to its window's user interface and, unless that keeps it, sends it to the host.
void app_route_input(AppState &state, const TSQ_Event &event);

// Whether the window's interface keeps an event from the host, because it takes all input or because the event falls
// on the part of the stream that it covers; a release and the pointer's motion while a button is held go where the
// press went. Main thread.
bool input_kept_from_host(ClientWindow &window, const TSQ_Event &event);
