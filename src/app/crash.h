// Last words, when the process crashes or is told to end: guests learn why hosting stopped, a host that its client has
// gone, and the backend how the connection ended.
#pragma once

struct AppState;

// Main thread.
void app_crash_handler_install(AppState &state);
void app_crash_handler_remove();
