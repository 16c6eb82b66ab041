// Finds the audio endpoint that is built into a game controller.
#pragma once

#include <optional>
#include <string>

// The id of the playback endpoint on the same physical device as this HID interface, whatever its name. Any thread.
std::optional<std::string> device_find_speakers(const char *interface_path);
