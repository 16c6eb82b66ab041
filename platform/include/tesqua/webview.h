// An embedded browser over a window's whole client area, and a bridge for text between its page and the app.
//
// The page sends with `TSQ_NativeSendText(text)`, which raises TSQ_EVENT_WEBVIEW_TEXT, and receives by defining
// `window.TSQ_NativeListener`. The functions belong to the app's thread unless they say otherwise, and do nothing for
// a window without a web view.
#pragma once

#include "tesqua/window.h"

// Starts to create the view, hidden; TSQ_EVENT_WEBVIEW_READY follows when a page has loaded. `dir` is the browser's
// data folder and may be null; `debug` enables its developer tools and context menus. False when the runtime is
// missing or the window has a web view already. The thread must be in a single-threaded COM apartment.
bool TSQ_WindowCreateWebView(TSQ_App *app, TSQ_Window window, const char *dir, bool debug);
void TSQ_WindowDestroyWebView(TSQ_App *app, TSQ_Window window);

// Loads a URL, or `source` itself as an HTML document.
void TSQ_WebViewNavigate(TSQ_App *app, TSQ_Window window, const char *source, bool url);

// Until the page is ready, up to 50 texts wait and further ones are dropped. Any thread.
void TSQ_WebViewSendText(TSQ_App *app, TSQ_Window window, const char *text);

// Showing also gives the view the keyboard focus.
void TSQ_WebViewShow(TSQ_App *app, TSQ_Window window, bool show);
