// The desktop as Windows lays it out around a taskbar, and holds a program to it, where Wine does neither.
// RIG_TASKBAR is "LEFT TOP": the thickness of a taskbar at the left or the top of the primary monitor. Window
// placements are then in workspace coordinates, which start at the top left of the work area, as the documentation of
// WINDOWPLACEMENT says. Hotkeys are refused an id outside the application's range of 0x0000 to 0xBFFF. A scan code is
// mapped to a virtual key with its 0xE0 prefix, if any, as on Windows, where Wine goes by the low byte alone.

#include "hook.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int LAST_APPLICATION_HOTKEY = 0xBFFF;

// Of the US layout, the scan codes whose key depends on the prefix.
struct ScanCode {
    UINT code;
    UINT vk;
};
constexpr ScanCode PREFIXED_KEYS[] = {
    {0x35, VK_OEM_2},  {0xE035, VK_DIVIDE}, {0x37, VK_MULTIPLY}, {0xE037, VK_SNAPSHOT},
    {0xE05B, VK_LWIN}, {0xE05C, VK_RWIN},   {0xE05D, VK_APPS},
};

POINT taskbar;
decltype(&GetMonitorInfoW) real_monitor_info;
decltype(&GetWindowPlacement) real_get_placement;
decltype(&SetWindowPlacement) real_set_placement;
decltype(&RegisterHotKey) real_register_hotkey;
decltype(&MapVirtualKeyW) real_map_key;

BOOL WINAPI monitor_info(HMONITOR monitor, MONITORINFO *info)
{
    if (!real_monitor_info(monitor, info))
        return FALSE;
    if (info->dwFlags & MONITORINFOF_PRIMARY) {
        info->rcWork.left = info->rcMonitor.left + taskbar.x;
        info->rcWork.top = info->rcMonitor.top + taskbar.y;
    }
    return TRUE;
}

// The offset of the workspace from the screen, on the monitor that the rectangle is on.
POINT workspace_offset(const RECT &rect)
{
    MONITORINFO info{.cbSize = sizeof info};
    if (!monitor_info(MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST), &info))
        contract_broken("a placement on no monitor");
    return {info.rcWork.left - info.rcMonitor.left, info.rcWork.top - info.rcMonitor.top};
}

BOOL WINAPI get_placement(HWND window, WINDOWPLACEMENT *placement)
{
    if (!real_get_placement(window, placement))
        return FALSE;
    const POINT offset = workspace_offset(placement->rcNormalPosition);
    OffsetRect(&placement->rcNormalPosition, -offset.x, -offset.y);
    return TRUE;
}

BOOL WINAPI set_placement(HWND window, const WINDOWPLACEMENT *given)
{
    WINDOWPLACEMENT placement = *given;
    const POINT offset = workspace_offset(placement.rcNormalPosition);
    OffsetRect(&placement.rcNormalPosition, offset.x, offset.y);
    return real_set_placement(window, &placement);
}

BOOL WINAPI register_hotkey(HWND window, int id, UINT modifiers, UINT key)
{
    if (id < 0 || id > LAST_APPLICATION_HOTKEY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return real_register_hotkey(window, id, modifiers, key);
}

UINT WINAPI map_key(UINT code, UINT type)
{
    if (type == MAPVK_VSC_TO_VK)
        for (const ScanCode &key : PREFIXED_KEYS)
            if (key.code == code)
                return key.vk;
    return real_map_key(code, type);
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void *)
{
    if (reason == DLL_PROCESS_ATTACH) {
        if (const char *thickness = getenv("RIG_TASKBAR"))
            sscanf(thickness, "%ld %ld", &taskbar.x, &taskbar.y);
        real_monitor_info = hook_export(L"user32.dll", "GetMonitorInfoW", monitor_info);
        real_get_placement = hook_export(L"user32.dll", "GetWindowPlacement", get_placement);
        real_set_placement = hook_export(L"user32.dll", "SetWindowPlacement", set_placement);
        real_register_hotkey = hook_export(L"user32.dll", "RegisterHotKey", register_hotkey);
        real_map_key = hook_export(L"user32.dll", "MapVirtualKeyW", map_key);
    }
    return TRUE;
}
