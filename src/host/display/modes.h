// Reads and changes a display's resolution and refresh rate. `device` is a GDI device name (DisplayOutput::device), or
// empty for the primary display. The calling thread must be on the input desktop for a change to be accepted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// As a size or refresh rate, this and 0 mean "not given".
constexpr uint32_t DISPLAY_MODE_KEEP = 65535;

struct DisplayMode {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t refresh = 0;
    uint32_t orientation = 0;
};

// The mode stored in the registry.
std::optional<DisplayMode> display_mode_get(const std::string &device);

// Applies and stores exactly this mode; restores what display_mode_get gave.
int32_t display_mode_set(const std::string &device, const std::optional<DisplayMode> &mode);

// Applies the wanted mode, else the nearest common one below it. A size that is not given is the fallback size, else
// that of `saved_mode`, the mode from before the first change. `retry` insists for half a second, for a display that
// has only just been plugged in.
int32_t display_mode_change(const std::string &device, uint32_t width, uint32_t height, uint32_t refresh,
                            const std::optional<DisplayMode> &saved_mode, uint32_t fallback_width,
                            uint32_t fallback_height, bool retry);
