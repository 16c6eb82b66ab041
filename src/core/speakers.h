// Finds the audio endpoint that is built into a game controller.
#pragma once

#include <optional>
#include <string>

// The endpoint id of the speakers on the same USB device as this HID interface. Any thread.
std::optional<std::string> device_find_speakers(const char *interface_path);
