#include "media/audio_coder.h"

#include "core/status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <vector>

namespace {

constexpr size_t FRAMES = 960;

TEST(AudioCoder, OpusKeepsEachChannelsLoudness)
{
    AudioCoder encoder, decoder;
    ASSERT_EQ(audio_encode_init(encoder, 2, AudioContent::Music, 128000), MORVEK_OK);
    ASSERT_EQ(audio_decode_init(decoder, 2), MORVEK_OK);

    // A whole number of periods, on the left only.
    std::vector<int16_t> tone(2 * FRAMES), heard(2 * FRAMES);
    for (size_t i = 0; i < FRAMES; i++)
        tone[2 * i] = static_cast<int16_t>(10000 * std::sin(static_cast<double>(i) * std::numbers::pi / 24));

    for (int turn = 0; turn < 5; turn++) {
        uint8_t packet[1500];
        size_t size = 0;
        uint32_t frames = 0;
        ASSERT_EQ(audio_encode(encoder, false, tone, packet, size), MORVEK_OK);
        ASSERT_EQ(audio_decode(decoder, false, {packet, size}, heard, frames), MORVEK_OK);
        EXPECT_EQ(frames, FRAMES);
    }

    int peak[2] = {};
    for (size_t i = 0; i < heard.size(); i++)
        peak[i % 2] = std::max(peak[i % 2], std::abs(heard[i]));
    EXPECT_NEAR(peak[0], 10000, 500);
    EXPECT_LT(peak[1], 500);
}

TEST(AudioCoder, RawPacketsAreThePcmAndMustFit)
{
    AudioCoder coder;
    ASSERT_EQ(audio_decode_init(coder, 2), MORVEK_OK);
    std::vector<int16_t> pcm(2 * FRAMES), back(2 * FRAMES);
    std::iota(pcm.begin(), pcm.end(), int16_t{-900});
    std::vector<uint8_t> packet(4 * FRAMES);
    size_t size = 0;
    uint32_t frames = 0;

    ASSERT_EQ(audio_encode(coder, true, pcm, packet, size), MORVEK_OK);
    ASSERT_EQ(audio_decode(coder, true, {packet.data(), size}, back, frames), MORVEK_OK);
    EXPECT_EQ(frames, FRAMES);
    EXPECT_EQ(back, pcm);

    EXPECT_EQ(audio_encode(coder, true, pcm, std::span{packet}.subspan(1), size), MORVEK_ERR_AUDIO_ENCODE);
    EXPECT_EQ(audio_decode(coder, true, packet, std::span{back}.subspan(1), frames), MORVEK_ERR_AUDIO_DECODE);
}

TEST(AudioCoder, AnOpusPacketLongerThanTheBufferIsRefusedAndWritesNothingBeyondIt)
{
    constexpr size_t LONG_FRAMES = 2880; // 60 ms, the longest that one Opus frame lasts
    constexpr size_t ROOM_FRAMES = 2000;
    AudioCoder encoder, decoder;
    ASSERT_EQ(audio_encode_init(encoder, 2, AudioContent::Music, 128000), MORVEK_OK);
    ASSERT_EQ(audio_decode_init(decoder, 2), MORVEK_OK);
    const std::vector<int16_t> silence(2 * LONG_FRAMES);
    uint8_t packet[1500];
    size_t size = 0;
    ASSERT_EQ(audio_encode(encoder, false, silence, packet, size), MORVEK_OK);

    // The buffer holds more samples than the packet has frames, but fewer frames.
    constexpr int16_t GUARD = 0x5A5A;
    std::vector<int16_t> pcm(2 * LONG_FRAMES, GUARD);
    uint32_t frames = 0;
    EXPECT_EQ(audio_decode(decoder, false, {packet, size}, std::span{pcm}.first(2 * ROOM_FRAMES), frames),
              MORVEK_ERR_AUDIO_DECODE);
    EXPECT_EQ(frames, 0u);
    EXPECT_TRUE(
        std::ranges::all_of(std::span{pcm}.subspan(2 * ROOM_FRAMES), [](int16_t sample) { return sample == GUARD; }));

    EXPECT_EQ(audio_decode(decoder, false, {packet, size}, pcm, frames), MORVEK_OK);
    EXPECT_EQ(frames, LONG_FRAMES);
}

TEST(AudioCoder, ReportsWhatOpusRefuses)
{
    AudioCoder coder;
    EXPECT_EQ(audio_decode_init(coder, 3), MORVEK_ERR_AUDIO_CODER_INIT);
    EXPECT_EQ(audio_encode_init(coder, 2, AudioContent::Voice, -5), MORVEK_ERR_AUDIO_CODER_INIT);
    EXPECT_FALSE(coder.encoder);

    std::vector<int16_t> pcm(1000);
    uint8_t packet[] = {0xFF, 0xFF, 0xFF};
    size_t size = 0;
    uint32_t frames = 0;
    ASSERT_EQ(audio_encode_init(coder, 1, AudioContent::Voice, 64000), MORVEK_OK);
    EXPECT_EQ(audio_encode(coder, false, pcm, packet, size), MORVEK_ERR_AUDIO_ENCODE);
    ASSERT_EQ(audio_decode_init(coder, 1), MORVEK_OK);
    EXPECT_EQ(audio_decode(coder, false, packet, pcm, frames), MORVEK_ERR_AUDIO_DECODE);
}

} // namespace
