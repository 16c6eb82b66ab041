// Sound for the speakers built into controllers. Main thread only.
#pragma once

#include "tesqua/audio.h"
#include "tesqua/controller.h"
#include "tesqua/own.h"
#include "tesqua/time.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

// A controller's open speaker, or none while it has none that opens, with the time of the last search for one.
struct PadSpeaker {
    Unique<TSQ_Audio *, TSQ_AudioDestroy> audio;
    TSQ_Time searched = 0;
};

// By controller id. Erasing a controller closes its speaker.
using PadSpeakers = std::unordered_map<uint32_t, PadSpeaker>;

// What is known of the app's controllers, and where their speakers are.
struct PadLookup {
    TSQ_Controller (*type)(TSQ_App *app, uint32_t id);
    const char *(*device_name)(TSQ_App *app, uint32_t id);
    std::optional<std::string> (*find_speakers)(const char *device_name);
};

// The app's own controllers and the system's endpoints.
extern const PadLookup PAD_LOOKUP;

// Plays four-channel 16-bit PCM at 48 kHz on the speaker of a DualSense, and drops it for any other controller. Until
// a DualSense's speaker is found and opens, it is looked for again at a packet once a second has passed, since Windows
// may announce its endpoint after the controller.
void pad_audio_play(PadSpeakers &speakers, TSQ_App *app, uint32_t controller_id, std::span<const uint8_t> pcm,
                    TSQ_Time now, const PadLookup &lookup = PAD_LOOKUP);
