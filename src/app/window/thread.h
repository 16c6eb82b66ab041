// A window's thread, and all that only this thread touches.
#pragma once

#include "app/state.h"
#include "tesqua/memory.h"

#include <vector>

struct WindowThread {
    AppState &state;
    const uint8_t index;
    ClientWindow &window = state.windows[index];

    UniqueUiGlue glue;
    UniqueUiState ui;
    Heap<char> clipboard_text;

    MorvekHostConfig host_settings;
    std::vector<HostDisplay> host_displays;

    TSQ_RenderDesc picture{};
    bool clear_background = false; // From a connection's start until its first picture.
    bool was_visible = false;
    uint32_t quiet_frames = 0; // Since the last event or change of the interface.
    bool slow_network_shown = false;
    bool no_444_shown = false;

    void post(AppCommandKind kind, bool flag = false) { app_post_command(window, {kind, index, flag}); }
};

// Draws the window until it is closed or the application ends.
void client_window_thread(AppState &state, uint8_t index);

// Handles everything in the window's event queue.
void client_window_events(WindowThread &thread);

void client_window_frame(WindowThread &thread);

UiContext ui_context_build(WindowThread &thread);
