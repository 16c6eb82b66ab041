#include "client/pad_audio.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t PAD = 32;

TEST(PadAudio, LooksForAControllersSpeakerOnceWhileItIsConnected)
{
    for (const char *endpoint : {static_cast<const char *>(nullptr), "{0.0.0.00000000}.{no-such-endpoint}"}) {
        PadSpeakers speakers;
        int searches = 0;
        auto find = [&]() -> std::optional<std::string> {
            ++searches;
            return endpoint ? std::optional<std::string>{endpoint} : std::nullopt;
        };
        const uint8_t pcm[8 * 48]{};

        for (int packet = 0; packet < 3; ++packet)
            pad_audio_play(speakers, PAD, pcm, find);
        EXPECT_EQ(searches, 1) << (endpoint ? endpoint : "no endpoint");

        speakers.erase(PAD);
        pad_audio_play(speakers, PAD, pcm, find);
        EXPECT_EQ(searches, 2);
    }
}

} // namespace
