#include "core/snapshots.h"
#include "core/status.h"
#include "host/encode/encoder.h"
#include "transport/control.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

constexpr uint32_t ALL_FEATURES = STREAM_FLAG_H265 | STREAM_FLAG_444 | STREAM_FLAG_FULL_RANGE | STREAM_FLAG_10BIT;
constexpr CaptureDesc FRAME{1920, 1080};

std::string calls;

// Writes NAME when it is initialised, its lower case when it is destroyed and '~' for a new bit rate.
template <char NAME, bool HARDWARE, bool ACCEPTS>
constexpr EncoderOps ROW = {
    .destroy =
        [](void **state) {
            if (std::exchange(*state, nullptr))
                calls += static_cast<char>(tolower(NAME));
        },
    .init = [](void **state, ID3D11Device *, const CaptureDesc &, TextureKind, EncoderParams &params) -> int32_t {
        calls += NAME;
        *state = &calls;
        params.software |= !HARDWARE;
        return ACCEPTS ? MORVEK_OK : MORVEK_ERR_CODEC_INIT;
    },
    .update_bitrate = [](void *, const EncoderParams &) { calls += '~'; },
    .is_hardware = [] { return HARDWARE; },
};

struct Selection : testing::Test {
    Encoder encoder;
    EncoderSelection selection;
    EncoderParams params{.fps = 60};

    Selection() { calls.clear(); }

    int32_t select(std::initializer_list<const EncoderOps *> rows, uint32_t features = 0, CaptureDesc frame = FRAME)
    {
        return encode_init(encoder, selection, features, nullptr, frame, params, rows);
    }
};

TEST_F(Selection, TakesTheFirstRowThatAcceptsAndLeavesNothingOfTheOthers)
{
    ASSERT_EQ(select({&ROW<'A', false, false>, &ROW<'B', true, true>, &ROW<'C', false, true>}), MORVEK_OK);
    EXPECT_EQ(encoder.kind, TextureKind::Captured);
    EXPECT_FALSE(params.software);

    ASSERT_EQ(select({&ROW<'C', false, true>}), MORVEK_OK);
    EXPECT_EQ(encoder.kind, TextureKind::Nv12);
    EXPECT_TRUE(params.software);

    EXPECT_EQ(select({&ROW<'A', false, false>}), MORVEK_ERR_ENCODER_NONE);
    EXPECT_EQ(calls, "AaBbCcAa");
}

TEST_F(Selection, GoesStraightToSoftwareWhenTheSettingsSaySo)
{
    encoder_params_fill(params, {.software_encode = true}, 0, true);
    ASSERT_EQ(select({&ROW<'A', true, true>, &ROW<'B', false, true>}, ALL_FEATURES), MORVEK_OK);
    EXPECT_EQ(calls, "B");
    EXPECT_FALSE(params.h265 || params.yuv444 || params.full_range || params.ten_bit);
}

TEST_F(Selection, RefusesAFrameAbove4KBeforeAnyRow)
{
    EXPECT_EQ(select({&ROW<'A', true, true>}, 0, {3841, 2160}), MORVEK_ERR_FRAME_TOO_LARGE);
    EXPECT_EQ(select({&ROW<'A', true, true>}, 0, {3840, 2161}), MORVEK_ERR_FRAME_TOO_LARGE);
    EXPECT_EQ(calls, "");
    EXPECT_EQ(select({&ROW<'A', true, true>}, 0, {3840, 2160}), MORVEK_OK);
}

TEST_F(Selection, GivesFeaturesUpInOrder)
{
    for (const std::string expected : {"T4RH", "-4RH", "--RH", "---H", "----"}) {
        ASSERT_EQ(select({}, ALL_FEATURES), MORVEK_ERR_ENCODER_NONE);
        EXPECT_EQ(expected, (std::string{params.ten_bit ? 'T' : '-', params.yuv444 ? '4' : '-',
                                         params.full_range ? 'R' : '-', params.h265 ? 'H' : '-'}));
        EXPECT_TRUE(encode_fallback(selection, ALL_FEATURES, {.right = 1920, .bottom = 1080}, params).output_unusable);
    }
}

TEST_F(Selection, LowersRateAndDisplayOnceBeforeItGivesAnOutputUp)
{
    const auto step = [&](uint32_t features, int32_t width) {
        const EncoderFallback fallback =
            encode_fallback(selection, features, {.left = -100, .right = width - 100, .bottom = 1080}, params);
        return std::string{fallback.lower_fps ? 'F' : '-', fallback.lower_display ? 'D' : '-',
                           fallback.output_unusable ? 'U' : '-'};
    };

    params.fps = 120;
    EXPECT_EQ(step(0, 2560), "FD-");
    EXPECT_EQ(params.fps, 60u);
    EXPECT_EQ(step(0, 2560), "--U");
    EXPECT_EQ(step(STREAM_FLAG_H265, 1921), "-D-");

    ASSERT_EQ(select({&ROW<'A', true, true>}), MORVEK_OK);
    params.fps = 61;
    EXPECT_EQ(step(0, 1920), "F--");
}

TEST_F(Selection, ADisplayThatStaysAsItWasCountsOnlyForTheRateLoweredWithIt)
{
    for (const auto &[fps, expected] : {std::pair{120u, "F-"}, std::pair{60u, "-U"}}) {
        selection = {};
        params.fps = fps;
        EncoderFallback fallback = encode_fallback(selection, 0, {.right = 2560, .bottom = 1440}, params);
        ASSERT_TRUE(fallback.lower_display && !fallback.output_unusable);
        encode_fallback_display_kept(selection, fallback);
        EXPECT_EQ(expected, (std::string{fallback.lower_fps ? 'F' : '-', fallback.output_unusable ? 'U' : '-'}));
        EXPECT_EQ(selection.reduced, fps > 60);
    }
}

TEST_F(Selection, SmallChangesOfTheBitRateReachNoEncoder)
{
    ASSERT_EQ(select({&ROW<'A', true, true>}), MORVEK_OK);
    params.current_bitrate = 5;
    encoder_set_bitrate(encoder, params, 5.005f);
    EXPECT_EQ(params.current_bitrate, 5);
    encoder_set_bitrate(encoder, params, 4.98f);
    EXPECT_EQ(params.current_bitrate, 4.98f);
    EXPECT_EQ(calls, "A~");
}

TEST(EncoderParams, ComeFromTheSettingsOfTheirStream)
{
    MorvekHostConfig config;
    config.encoder_min_qp = 69;
    config.video[1].fps = 30;
    config.video[1].bitrate = 50;

    EncoderParams params;
    encoder_params_fill(params, config, 0, true);
    EXPECT_EQ(std::tuple(params.fps, params.min_qp, params.multipass), std::tuple(60u, 5u, true));
    EXPECT_EQ(encoder_vbv_bits(params), 516000u);
    EXPECT_EQ(encoder_current_bps(params), 2000000u);

    params.current_bitrate = 7.5;
    encoder_params_fill(params, config, 1, false);
    EXPECT_EQ(params.fps, 30u);
    EXPECT_EQ(encoder_vbv_bits(params), 768000u);
    EXPECT_EQ(encoder_current_bps(params), 7500000u);
}

} // namespace
