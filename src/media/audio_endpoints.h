// The machine's playback and recording devices, as the settings offer them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct AudioEndpointEntry {
    int32_t index = -1; // Position in the system's enumeration; -1 for the default entry.
    std::string name;
    std::string id; // What audio_capture_start takes; empty for the default entry.
};

// What "client_mic_id" holds for it: the hash of its id, as a signed number.
std::string microphone_setting(const AudioEndpointEntry &endpoint);

// The default entry, then the active recording (`capture`) or playback endpoints; at most `max` entries in all.
// Nothing at all when the endpoints cannot be enumerated, so that the settings can tell the user. Any thread.
std::vector<AudioEndpointEntry> audio_adapter_get_all(size_t max, bool capture);
