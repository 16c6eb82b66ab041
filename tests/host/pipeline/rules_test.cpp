// The host's rules that depend on time or on arithmetic, and so are checked exactly here rather than through a guest.

#include "app/hosting/status_repeater.h"
#include "host/config_json.h"
#include "host/cursor.h"
#include "host/echo_cancel.h"
#include "host/input/exclusive.h"

#include <gtest/gtest.h>

namespace {

TSQ_Time at_ms(double ms)
{
    constexpr TSQ_Time ORIGIN = 1'000'000'000'000;
    return ORIGIN + static_cast<TSQ_Time>(ms * ORIGIN / TSQ_TimeDiff(0, ORIGIN));
}

TEST(ConfigJson, CarriesTheOwnersSettingsAndNothingElse)
{
    MorvekHostConfig sent{.virtual_tablet = 1, .virtual_microphone = 2, .max_clients = 3};
    sent.video[2] = {1920, 1080, 120, 35, "4711-42", true};

    int32_t host_os = -1;
    MorvekHostConfig received = host_config_from_json(host_config_to_json(sent, HOST_OS_WINDOWS).c_str(), {}, &host_os);

    sent.max_clients = MorvekHostConfig{}.max_clients;
    EXPECT_EQ(received, sent);
    EXPECT_EQ(host_os, HOST_OS_WINDOWS);
}

TEST(ConfigJson, TakesAllOfATextOrNoneOfIt)
{
    const MorvekHostConfig defaults{.virtual_tablet = 1};
    const std::string stream = R"({"output": "a", "encoderMaxBitrate": 5, "resolutionX": 8, "resolutionY": 6)";
    const std::string whole = stream + R"(, "fullFPS": true})";

    MorvekHostConfig expected;
    expected.video[0] = {8, 6, 60, 5, "a", true};
    EXPECT_EQ(host_config_from_json(("{\"video\": [" + whole + "]}").c_str(), defaults), expected);

    for (const std::string &text : {std::string{"{"}, std::string{R"({"virtualTablet": 0})"},
                                    "{\"video\": [" + whole + ", " + stream + "}]}", "{\"video\": [" + whole + ", 7]}"})
        EXPECT_EQ(host_config_from_json(text.c_str(), defaults), defaults) << text;
}

TEST(EchoCancel, FadesTheDifferenceAsTheVoiceAges)
{
    const std::pair<double, std::array<int16_t, 4>> cases[] = {
        {3, {300, 300, 32767, 32767}},
        {28.125, {200, 200, 21845, 21845}},
        {50, {900, 300, 32767, -32768}},
    };
    for (const auto &[age, expected] : cases) {
        std::array<int16_t, 4> pcm{900, 300, 32767, -32768};
        suppress_centre_channel(pcm, age);
        EXPECT_EQ(pcm, expected) << age;
    }
}

struct CursorTest : testing::Test {
    HostCursorState state;
    DisplayOutput output{.left = 100, .top = 50, .right = 900, .bottom = 650};
    CaptureCursor cursor{.x = 110, .y = 70};

    std::optional<CursorMessage> look(double ms, const std::vector<uint8_t> &png = {})
    {
        CaptureFrameInfo frame{.pointer_updated = !png.empty(), .cursor_width = 32, .hotspot_x = 4};
        return cursor_track(state, {1, output, cursor, frame, png, at_ms(ms)});
    }
};

TEST_F(CursorTest, SendsAChangeOnceItHasSettled)
{
    EXPECT_FALSE(look(0, {1, 2, 3}));
    cursor.hidden = true;
    EXPECT_FALSE(look(15));
    EXPECT_FALSE(look(30));

    std::optional<CursorMessage> message = look(34);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->flags, CURSOR_FLAG_IMAGE | CURSOR_FLAG_RELATIVE | CURSOR_FLAG_RELATIVE_CHANGED);
    EXPECT_EQ(std::tuple(message->stream, message->x, message->y, message->hot_x), std::tuple(1, 10, 20, 4));
    EXPECT_EQ(message->image.size(), 3u);
    EXPECT_FALSE(look(100));

    // The position on the far edge is another output's, and the image is not sent again.
    cursor = {.x = 900, .y = 70};
    EXPECT_FALSE(look(200));
    message = look(220);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->flags, CURSOR_FLAG_REAPPEARED | CURSOR_FLAG_RELATIVE_CHANGED);
    EXPECT_EQ(message->x, 10);
    EXPECT_TRUE(message->image.empty());
}

TEST_F(CursorTest, IgnoresAFlickerAndAnImageThatDoesNotFit)
{
    cursor.hidden = true;
    EXPECT_FALSE(look(0));
    cursor.hidden = false;
    EXPECT_FALSE(look(5, std::vector<uint8_t>(CURSOR_IMAGE_MAX + 1)));
    EXPECT_FALSE(look(100));
}

TEST(CursorCache, RefersToKnownImagesAndStartsAfreshWhenFull)
{
    const uint8_t png[] = {1};
    CursorCache cache;
    auto flags_for = [&](uint32_t key) {
        return cursor_through_cache(cache, {.flags = CURSOR_FLAG_IMAGE, .cache_key = key, .image = png}).flags;
    };

    EXPECT_EQ(flags_for(0), CURSOR_FLAG_IMAGE | CURSOR_FLAG_CLEAR_CACHE);
    for (uint32_t key = 1; key <= 100; key++)
        EXPECT_EQ(flags_for(key), CURSOR_FLAG_IMAGE);
    EXPECT_EQ(flags_for(0), CURSOR_FLAG_CACHED);
    EXPECT_EQ(flags_for(101), CURSOR_FLAG_IMAGE | CURSOR_FLAG_CLEAR_CACHE);
    EXPECT_EQ(flags_for(0), CURSOR_FLAG_IMAGE);
}

TEST(ExclusiveInput, RanksTheLocalUserOverTheOwnerOverGuests)
{
    const MorvekGuest first{.id = 1}, second{.id = 2}, owner{.id = 3, .owner = true};
    MouseOwnership mouse;
    auto claim = [&](const MorvekGuest &guest, double ms) {
        return mouse_claim_for_guest(mouse, guest, at_ms(ms), 1000);
    };

    EXPECT_EQ(claim(first, 0), MouseClaim::Granted);
    EXPECT_EQ(claim(second, 999), MouseClaim::Refused);
    EXPECT_EQ(claim(second, 1001), MouseClaim::Granted);
    EXPECT_EQ(claim(owner, 1100), MouseClaim::TakenOver);

    for (int event = 0; event < 4; event++)
        EXPECT_EQ(mouse_claim_for_local_user(mouse, at_ms(1200)), MouseClaim::Refused);
    EXPECT_EQ(claim(owner, 1250), MouseClaim::Granted);
    EXPECT_EQ(mouse_claim_for_local_user(mouse, at_ms(1300)), MouseClaim::TakenOver);
    EXPECT_EQ(mouse_claim_for_local_user(mouse, at_ms(2000)), MouseClaim::Granted);
    EXPECT_EQ(claim(owner, 2999), MouseClaim::Refused);
    EXPECT_EQ(claim(first, 3001), MouseClaim::Granted);
    EXPECT_EQ(mouse_claim_for_local_user(mouse, at_ms(3100)), MouseClaim::Refused);
}

TEST(StatusRepeater, RepeatsTroubleAndTellsItsEndOnce)
{
    const struct {
        double ms;
        bool normal;
        bool due;
    } passes[] = {{0, true, false},    {100, false, true}, {5000, false, false},
                  {5200, false, true}, {5300, true, true}, {20'000, true, false}};

    StatusRepeater repeater;
    for (const auto &pass : passes)
        EXPECT_EQ(repeater.due(pass.normal, at_ms(pass.ms)), pass.due) << pass.ms;
}

} // namespace
