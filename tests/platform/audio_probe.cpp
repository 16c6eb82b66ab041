// Plays 440 Hz on the left and 1,000 Hz on the right, as a stream would deliver them, until it is killed.

#include "tesqua/audio.h"
#include "tesqua/time.h"

#include <cmath>
#include <numbers>
#include <vector>

int main()
{
    constexpr uint32_t RATE = 48000;
    constexpr uint32_t PACKET_FRAMES = 960;

    TSQ_Audio *audio = TSQ_AudioCreate(RATE, 400, 900, 2, "no such endpoint", true);
    if (!audio)
        return 1;

    const TSQ_Time start = TSQ_GetTime();
    for (uint64_t frame = 0;;) {
        std::vector<int16_t> packet;
        for (uint32_t i = 0; i < PACKET_FRAMES; i++, frame++) {
            for (const double pitch : {440, 1000})
                packet.push_back(static_cast<int16_t>(10000 * std::sin(2 * std::numbers::pi * pitch * frame / RATE)));
        }
        while (ms_since(start) < 1000.0 * frame / RATE)
            TSQ_Sleep(1);
        TSQ_AudioQueue(audio, packet.data(), PACKET_FRAMES);
    }
}
