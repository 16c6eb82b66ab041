#include "window/monitor.h"

#include "tesqua/text.h"

#include <shellscalingapi.h>

#include <algorithm>
#include <cmath>

namespace {

Monitor describe(HMONITOR handle)
{
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(handle, &info);

    Monitor monitor{info.rcMonitor, info.rcWork, 1.0f, {}};
    std::ranges::copy(info.szDevice, monitor.name);
    // The app holds the library.
    const auto get_dpi = system_export<decltype(GetDpiForMonitor)>(L"shcore.dll", "GetDpiForMonitor");
    if (UINT dpi = 0, dpi_y = 0; get_dpi && SUCCEEDED(get_dpi(handle, MDT_EFFECTIVE_DPI, &dpi, &dpi_y)) && dpi)
        monitor.scale = static_cast<float>(dpi) / USER_DEFAULT_SCREEN_DPI;
    return monitor;
}

struct MonitorSearch {
    std::wstring name;
    HMONITOR found;
};

BOOL CALLBACK match_monitor(HMONITOR handle, HDC, RECT *, LPARAM context)
{
    auto &search = *reinterpret_cast<MonitorSearch *>(context);
    if (search.name != describe(handle).name)
        return TRUE;
    search.found = handle;
    return FALSE;
}

RECT window_adjust_rect(float scale, RECT rect)
{
    // Windows 10 gained this in its 1607 release.
    if (const auto adjust_for_dpi =
            system_export<decltype(AdjustWindowRectExForDpi)>(L"user32.dll", "AdjustWindowRectExForDpi"))
        adjust_for_dpi(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0, std::lrint(scale * USER_DEFAULT_SCREEN_DPI));
    else
        AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
    return rect;
}

// Moves opposite edges apart by `share` of their distance, or together when it is negative.
RECT grow(RECT rect, float share)
{
    InflateRect(&rect, std::lrint((rect.right - rect.left) * share) / 2,
                std::lrint((rect.bottom - rect.top) * share) / 2);
    return rect;
}

RECT with_scaled_borders(const Monitor &monitor, RECT rect)
{
    return grow(window_adjust_rect(monitor.scale, rect), monitor.scale - 1);
}

} // namespace

Monitor monitor_by_name(std::string_view screen)
{
    MonitorSearch search{widen(screen), MonitorFromPoint({}, MONITOR_DEFAULTTOPRIMARY)};
    if (!screen.empty())
        EnumDisplayMonitors(nullptr, nullptr, match_monitor, reinterpret_cast<LPARAM>(&search));
    return describe(search.found);
}

Monitor monitor_of_window(HWND hwnd)
{
    return describe(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST));
}

RECT window_rect_from_frame(const Monitor &monitor, RECT rect)
{
    rect = with_scaled_borders(monitor, rect);
    OffsetRect(&rect, monitor.work.left, monitor.work.top);
    rect.top = std::max(rect.top, monitor.work.top);
    return rect;
}

RECT frame_rect_from_window(const Monitor &monitor, RECT rect)
{
    const RECT borders = window_adjust_rect(monitor.scale, {});
    rect = grow(rect, 1 / monitor.scale - 1);
    OffsetRect(&rect, -monitor.work.left, -monitor.work.top);
    return {rect.left - borders.left, rect.top - borders.top, rect.right - borders.right, rect.bottom - borders.bottom};
}

RECT workspace_from_screen(const Monitor &monitor, RECT rect)
{
    OffsetRect(&rect, monitor.bounds.left - monitor.work.left, monitor.bounds.top - monitor.work.top);
    return rect;
}

RECT screen_from_workspace(const Monitor &monitor, RECT rect)
{
    OffsetRect(&rect, monitor.work.left - monitor.bounds.left, monitor.work.top - monitor.bounds.top);
    return rect;
}

TSQ_Size window_size_from_frame(const Monitor &monitor, TSQ_Size size)
{
    return size_of(with_scaled_borders(monitor, {0, 0, static_cast<LONG>(size.width), static_cast<LONG>(size.height)}));
}

TSQ_Frame frame_centered(TSQ_Size monitor, float scale, float max_height, int32_t x, int32_t y, TSQ_Size size)
{
    if (size.height * scale > monitor.height * max_height) {
        const float aspect = static_cast<float>(size.width) / size.height;
        size.height = std::lrint(monitor.height * max_height / scale);
        size.width = std::lrint(aspect * size.height);
    }

    TSQ_Frame frame{};
    frame.width = std::min(size.width, monitor.width);
    frame.height = std::min(size.height, monitor.height);
    frame.x = size.width < monitor.width ? x + (monitor.width - size.width) / 2 : 0;
    frame.y = size.height < monitor.height ? y + (monitor.height - size.height) / 2 : 0;
    return frame;
}

TSQ_Frame TSQ_MakeDefaultFrame(int32_t x, int32_t y, uint32_t width, uint32_t height, float max_height)
{
    const Monitor primary = monitor_by_name("");
    return frame_centered(size_of(primary.bounds), primary.scale, max_height, x, y, {width, height});
}
