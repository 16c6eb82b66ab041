// The functions that the web page may call. The page sends {"id", "type", "data"} and is answered "<id>;<JSON>". They
// run inside the browser's callback, so whatever changes the application is queued for the main loop. Main thread.
#pragma once

#include "app/window/messages.h"
#include "tesqua/text.h"

#include <vector>

struct AppState;

enum WebViewCommandKind {
    WEBVIEW_CMD_QUIT,
    WEBVIEW_CMD_RESTART,
    WEBVIEW_CMD_LOG,     // level, text
    WEBVIEW_CMD_CONNECT, // target
    WEBVIEW_CMD_CONNECT_CANCEL,
    WEBVIEW_CMD_SESSION_START, // text
    WEBVIEW_CMD_SESSION_END,
};

struct WebViewCommand {
    WebViewCommandKind kind;
    LogLevel level;
    Secret text;
    WindowEventPageConnect target;
};

struct WebViewBridge {
    AppState &state;
    std::vector<WebViewCommand> commands;
};

// The reply to one message of the page; empty for a message that is no request.
Secret webview_answer(WebViewBridge &bridge, const char *message);
