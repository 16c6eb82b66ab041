// The application's windows. The main thread owns the platform windows and receives their events; each open window has
// a thread of its own that draws it. The two talk through the window's queues.
#pragma once

#include "app/pointer_claims.h"
#include "app/window/messages.h"
#include "tesqua/queue.h"
#include "tesqua/thread.h"
#include "tesqua/window.h"

#include <atomic>
#include <optional>
#include <string_view>

struct AppState;

constexpr uint32_t WINDOW_EVENT_SLOTS = 200;
constexpr uint32_t APP_COMMAND_SLOTS = 100;

// A window's index is also its platform id and its video stream.
struct ClientWindow {
    Queue events = queue_create<WindowEvent>(WINDOW_EVENT_SLOTS);
    Queue commands = queue_create<AppCommand>(APP_COMMAND_SLOTS);

    std::atomic<bool> running = false; // Cleared by the thread as it ends, or by the main thread to end it.

    // Published by the window's thread, for routing input.
    std::atomic<bool> ui_active = false;
    std::atomic<int32_t> host_os = 0;
    std::atomic<int32_t> host_virtual_tablet = 0;
    Mutex overlay_lock;
    UiRects overlay{};

    PointerClaims pointer; // The main thread's.

    Thread thread;
};

// Any thread.
void window_push_event(ClientWindow &window, const WindowEvent &event);
void window_push_notice(ClientWindow &window, NoticeKind kind, uint32_t duration_ms, std::string_view title,
                        std::string_view text);
void app_post_command(ClientWindow &window, const AppCommand &command);

// The rest is for the main thread.

// Makes the platform window, where it last was. `hidden` applies to the main window.
bool client_window_create(AppState &state, uint8_t index, bool hidden = false);
void client_window_start(AppState &state, uint8_t index);
void client_window_save_placement(AppState &state, uint8_t index);

// For windows 1 and 2: shows a further screen of the host, or brings its window to the front.
void client_window_open(AppState &state, uint8_t index);
void client_window_close(AppState &state, uint8_t index);

// Carries out what the windows' threads have asked for.
void app_drain_commands(AppState &state);
