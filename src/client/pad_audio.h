// Sound for the speakers built into controllers. Main thread only.
#pragma once

#include "tesqua/audio.h"
#include "tesqua/own.h"

#include <cstdint>
#include <span>
#include <unordered_map>

// By controller id. Erasing a controller closes its speaker.
using PadSpeakers = std::unordered_map<uint32_t, Unique<TSQ_Audio *, TSQ_AudioDestroy>>;

// Opens the render endpoint that belongs to a controller.
void pad_audio_open(PadSpeakers &speakers, uint32_t controller_id, const char *endpoint_id);

// Plays four-channel 16-bit PCM at 48 kHz. It is dropped when the controller has no open speaker.
void pad_audio_queue(PadSpeakers &speakers, uint32_t controller_id, std::span<const uint8_t> pcm);
