// One turn of the main loop, and its steps. Main thread.
#pragma once

struct AppState;

// The app function of the platform app; `opaque` is the AppState. False once every window thread and playback ended.
bool app_frame(void *opaque);

// Follows the connection to a host through its start and its end.
void app_window_status(AppState &state);

// Acts on what the host has sent, and passes it on to the windows.
void app_client_events(AppState &state);

// Acts on what hosting has to say.
void app_host_notices(AppState &state);
