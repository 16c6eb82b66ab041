// What the main thread and a window's thread say to each other. Every message is a plain copy that refers to nothing,
// so one that meets a full queue is simply dropped.
#pragma once

#include "app/component/ui.h"
#include "app/hosting/hosting.h"
#include "core/log.h"
#include "core/secure.h"
#include "session/events.h"

#include <variant>

struct WindowEventInput {
    TSQ_Event event;
    StandardPad pad; // Of a controller event.
};

struct WindowEventClient {
    MorvekClientEvent event;
    char text[2048]; // Of user data.
};

struct WindowEventConnected {};

struct WindowEventDisconnected {
    int32_t code;
};

struct WindowEventLog {
    char line[LOG_LINE_SIZE];
};

// The peer is in the settings.
struct WindowEventConnect {};

struct WindowEventCursorDetached {};

struct WindowEventStatus {
    HostingGuestChange change;
};

struct WindowEventNotice {
    NoticeKind kind;
    uint32_t duration_ms;
    char title[64];
    char text[256];
};

struct WindowEventWarning {
    OverlayWarning warning;
    bool raised;
};

// What the web page asks of the main window.

struct WindowEventPageConnect {
    char peer_id[32];
    char host_name[256];
    char secret[32];
};

struct WindowEventPageCancel {};

struct WindowEventPageSession {
    SessionId id; // Empty when the user has signed out.
};

// The page could not be had.
struct WindowEventPageRetry {
    int64_t deadline;
};

using WindowEvent = std::variant<WindowEventInput, WindowEventClient, WindowEventConnected, WindowEventDisconnected,
                                 WindowEventLog, WindowEventConnect, WindowEventCursorDetached, WindowEventStatus,
                                 WindowEventNotice, WindowEventWarning, WindowEventPageConnect, WindowEventPageCancel,
                                 WindowEventPageSession, WindowEventPageRetry>;

enum AppCommandKind : uint32_t {
    APP_CMD_OPEN_URL = 1,
    APP_CMD_RESTART = 3,
    APP_CMD_CLOSE = 4,  // flag: quit
    APP_CMD_SCREEN = 5, // flag: open
    APP_CMD_WINDOW_MODE = 6,
    APP_CMD_HOTKEYS = 7, // flag: save
    APP_CMD_HOTKEYS_OFF = 11,
};

struct AppCommand {
    AppCommandKind kind;
    uint8_t window; // The sender; for APP_CMD_SCREEN the screen.
    bool flag;
    char url[1024];
};
