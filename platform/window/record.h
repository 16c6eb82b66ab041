// What the library keeps for each window.
#pragma once

#include "tesqua/win32.h"
#include "tesqua/window.h"

#include <atomic>
#include <memory>

struct TSQ_WebView;
struct WindowGraphics;

// A record lives as long as its app and is reused with its id, so a thread that queries a window while the app's
// thread destroys it never reads freed memory.
struct app_window {
    TSQ_App *app = nullptr;
    TSQ_Window id = TSQ_WINDOW_NONE;
    std::atomic<HWND> hwnd = nullptr; // Null while the id is free.

    // Of the app's thread.
    TSQ_Frame frame{};                    // The frame to return to from fullscreen.
    bool was_maximized = false;           // When the window was last hidden.
    POINT min_size{};                     // With the borders, in pixels.
    std::shared_ptr<TSQ_WebView> webview; // Changed only under the app's web view lock.

    // Of the thread that draws the window. Others may read the API, a TSQ_GFX, which is 0 while none is attached.
    WindowGraphics *graphics = nullptr;
    std::atomic<int32_t> graphics_api = 0;
};

// Null when the id has no window. Any thread.
app_window *app_get_window(TSQ_App *app, TSQ_Window window);
