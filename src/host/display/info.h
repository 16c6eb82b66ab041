// Describes the graphics adapters and their monitors for the system information.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DisplayMonitorInfo {
    std::string name;
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t x = 0;
    int32_t y = 0;
    uint32_t refresh = 0;
    uint32_t max_width = 0; // Each maximised on its own, over all modes.
    uint32_t max_height = 0;
    float scale = 1.0f;
    bool is_virtual = false; // A monitor of our own display driver.
};

struct DisplayAdapterInfo {
    std::string name;
    std::string vendor; // PCI ids, four lower-case hex digits each.
    std::string device;
    std::string driver_version; // Empty when not found.
    std::string driver_date;
    std::vector<DisplayMonitorInfo> monitors;
};

// Every adapter with displays, and each other installed adapter once; at most 30 adapters and 30 monitors. Any thread.
std::vector<DisplayAdapterInfo> display_info_get();
