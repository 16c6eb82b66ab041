// Keeping a voice chat on the host out of the sound that its guests get.
#pragma once

#include <cstdint>
#include <span>

// The values of the setting "host_audio_cancel": how guests are kept from hearing their own voices back.
enum class EchoCancel : int32_t {
    Off = 0,
    CentreChannel = 1, // Remove what both channels have in common while the voice application speaks.
    Process = 2,       // Capture everything but the voice application.
};

// Replaces both channels of stereo `pcm` with their difference, when the last speech is less than 50 ms old.
void suppress_centre_channel(std::span<int16_t> pcm, double ms_since_voice);
