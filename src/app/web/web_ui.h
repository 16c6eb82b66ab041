// The web user interface: a page from the build server in a browser view over the main window. The window beneath
// draws the loading screen until the page is there, and the stream while a connection is up.
#pragma once

#include "app/update/web_ui.h"
#include "app/web/bridge.h"
#include "tesqua/events.h"

// The main thread's.
struct WebUi {
    WebUi(AppState &state, const std::string &ui_channel) : bridge{state}, updater{ui_channel} {}

    WebViewBridge bridge;
    WebUiUpdater updater;
    bool page_ready = false;
    bool unavailable = true; // No page has been announced yet.
    bool shown = false;
};

// Main thread. All but the first do nothing while the native interface runs.

// Chooses between the two interfaces, once the main window exists.
void web_ui_start(AppState &state);
void web_ui_stop(AppState &state);
void web_ui_event(AppState &state, const TSQ_Event &event);

// Carries out the page's commands, follows the updater, and shows or hides the view.
void app_webview_status(AppState &state);

// Any thread.
void web_ui_send_connection_status(AppState &state, int32_t status);
