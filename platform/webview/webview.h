// What the window procedure does for a window's web view. Both do nothing for a window without one.
#pragma once

#include "tesqua/events.h"
#include "window/record.h"

// Posted to the window when another thread has queued a text for the page.
constexpr UINT WEBVIEW_FLUSH_MESSAGE = WM_APP + 1;

// Posts the queued texts if the page is ready for them.
void webview_flush(app_window &window);

// Sees each of the window's events before the application does.
void webview_event(app_window &window, const TSQ_Event &event);
