// Finds the audio endpoint that is built into a game controller.
#pragma once

#include <mmdeviceapi.h>

#include <optional>
#include <string>
#include <vector>

// The ids of the endpoints of one direction that are in use. Any thread.
std::vector<std::wstring> audio_endpoint_ids(EDataFlow flow);

// The id of the playback endpoint on the same physical device as this HID interface, whatever its name. Any thread.
std::optional<std::string> device_find_speakers(const char *interface_path);
