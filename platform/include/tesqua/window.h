// The windows of an app and their placement. Given an id without a window, a function does nothing and returns its
// neutral value. Windows are created, placed and destroyed on the app's thread; any thread may query them.
#pragma once

#include <cstdint>

struct TSQ_App;
struct HWND__;

// Window 0 is the main window: it owns the tray icon, the global hotkeys, the clipboard and the controllers.
using TSQ_Window = int8_t;

constexpr TSQ_Window TSQ_WINDOW_NONE = -1;
constexpr TSQ_Window TSQ_WINDOW_MAX = 8;

constexpr uint32_t TSQ_FRAME_HIDDEN = 0x1;
constexpr uint32_t TSQ_FRAME_FULLSCREEN = 0x2;
constexpr uint32_t TSQ_FRAME_MAXIMIZED = 0x4;

// Where a window is, in a form that outlives a change of monitors or of their scale.
struct TSQ_Frame {
    uint32_t state; // TSQ_FRAME_ bits.
    uint32_t width; // Of the client area, in 96-DPI units.
    uint32_t height;
    char screen[32]; // The monitor's device name; empty or unknown means the primary monitor.
    int32_t x;       // From the corner of the monitor's work area.
    int32_t y;
};

struct TSQ_Size {
    uint32_t width;
    uint32_t height;
};

// Takes the id `index` when it is free, else the lowest free one; TSQ_WINDOW_NONE on failure. `title` and `frame`
// may be null.
TSQ_Window TSQ_WindowCreate(TSQ_App *app, const char *title, const TSQ_Frame *frame, TSQ_Window index);

// The window's graphics must have been detached.
void TSQ_WindowDestroy(TSQ_App *app, TSQ_Window window);

bool TSQ_WindowExists(TSQ_App *app, TSQ_Window window);
HWND__ *TSQ_WindowGetNative(TSQ_App *app, TSQ_Window window);

// For the app's thread only. Never reports TSQ_FRAME_HIDDEN; in fullscreen, it is the frame to return to.
TSQ_Frame TSQ_WindowGetFrame(TSQ_App *app, TSQ_Window window);
void TSQ_WindowSetFrame(TSQ_App *app, TSQ_Window window, const TSQ_Frame *frame);

void TSQ_WindowSetFullscreen(TSQ_App *app, TSQ_Window window, bool fullscreen);
bool TSQ_WindowIsFullscreen(TSQ_App *app, TSQ_Window window);

// Shown and not minimised.
bool TSQ_WindowIsVisible(TSQ_App *app, TSQ_Window window);

// Shows the window and brings it to the front, or hides it.
void TSQ_WindowActivate(TSQ_App *app, TSQ_Window window, bool active);

// The client area and the window's monitor, in pixels.
TSQ_Size TSQ_WindowGetSize(TSQ_App *app, TSQ_Window window);
TSQ_Size TSQ_WindowGetScreenSize(TSQ_App *app, TSQ_Window window);

// The DPI of the window's monitor over 96.
float TSQ_WindowGetScale(TSQ_App *app, TSQ_Window window);

// The smallest client area that the user may resize to, in 96-DPI units.
void TSQ_WindowSetMinSize(TSQ_App *app, TSQ_Window window, uint32_t min_width, uint32_t min_height);

// Moves the cursor to a point of the client area and leaves relative mouse mode. For the app's thread only.
void TSQ_WindowMoveCursor(TSQ_App *app, TSQ_Window window, int32_t x, int32_t y);

// A frame centred on the primary monitor and offset by `x` and `y`, shrunk in proportion if it would take more than
// the fraction `max_height` of the monitor's height.
TSQ_Frame TSQ_MakeDefaultFrame(int32_t x, int32_t y, uint32_t width, uint32_t height, float max_height);
