// Sound for the speakers built into controllers. Main thread only.
#pragma once

#include "tesqua/audio.h"
#include "tesqua/own.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

// By controller id: its open speaker, or none when it has none that opens. Erasing a controller closes its speaker.
using PadSpeakers = std::unordered_map<uint32_t, Unique<TSQ_Audio *, TSQ_AudioDestroy>>;

// The render endpoint of a controller's speaker, or none.
using FindPadSpeaker = std::function<std::optional<std::string>()>;

// Plays four-channel 16-bit PCM at 48 kHz on the controller's speaker. The speaker is looked for at the controller's
// first packet only; when there is none, its packets are dropped until the controller is erased.
void pad_audio_play(PadSpeakers &speakers, uint32_t controller_id, std::span<const uint8_t> pcm,
                    const FindPadSpeaker &find);
