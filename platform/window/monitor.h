// Monitors, and the conversion between a frame and a window's rectangle on one.
#pragma once

#include "tesqua/win32.h"
#include "tesqua/window.h"

#include <string_view>

// What could not be read is zero, and the scale then 1.
struct Monitor {
    RECT bounds;
    RECT work; // Without the taskbar.
    float scale;
    wchar_t name[CCHDEVICENAME];
};

// The primary monitor when none has the name.
Monitor monitor_by_name(std::string_view screen);
Monitor monitor_of_window(HWND hwnd);

inline TSQ_Size size_of(const RECT &rect)
{
    return {static_cast<uint32_t>(rect.right - rect.left), static_cast<uint32_t>(rect.bottom - rect.top)};
}

// A frame's rectangle is the client area at 96 DPI within the work area. The window is that with borders, scaled
// about its centre; its title bar is kept from going above the work area.
RECT window_rect_from_frame(const Monitor &monitor, RECT rect);
RECT frame_rect_from_window(const Monitor &monitor, RECT rect);
TSQ_Size window_size_from_frame(const Monitor &monitor, TSQ_Size size);

// A window's placement is in workspace coordinates, which start at the top left of the monitor's work area: with the
// taskbar at the top or the left they differ from the screen's by its thickness.
RECT workspace_from_screen(const Monitor &monitor, RECT rect);
RECT screen_from_workspace(const Monitor &monitor, RECT rect);

TSQ_Frame frame_centered(TSQ_Size monitor, float scale, float max_height, int32_t x, int32_t y, TSQ_Size size);
