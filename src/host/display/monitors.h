// Tells the display driver's monitors from the computer's own. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct QvMonitorInfo {
    bool active = false;
    bool primary = false;
    bool removable = false;
    bool is_virtual = false;
    std::wstring adapter_id;
    std::wstring name;
    std::wstring interface_path;
    std::wstring instance_id;
};

// Every monitor whose hardware ids can be read, in Windows' order.
std::vector<QvMonitorInfo> QV_FindMonitor();

// Whether or not they are switched on.
uint32_t count_physical_monitors();
