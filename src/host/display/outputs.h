// The display outputs that a stream can capture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t DISPLAY_OUTPUTS_MAX = 30;

struct DisplayOutput {
    // The desktop rectangle.
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    uint32_t adapter_index = 0;
    uint32_t output_index = 0;
    std::string name;    // The monitor.
    std::string adapter; // The graphics adapter.
    std::string device;  // The GDI device name, as the display-mode functions take it.
    std::string id;      // What the setting "host_output" holds.
};

// A fresh list of at most DISPLAY_OUTPUTS_MAX outputs. Any thread.
std::vector<DisplayOutput> display_adapter_get_all();
