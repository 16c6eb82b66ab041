// The parts of the interface that need no frame.
#include "app/component/glue/controller.h"
#include "app/component/route.h"
#include "app/component/share_link.h"
#include "tesqua/win32.h"

#include <gtest/gtest.h>

namespace {

TEST(Router, AChangeIsSeenForOneWholeFrameAndNeverWhileConnected)
{
    Router route;
    route.go(ROUTE_TAB_HOST);
    route.advance(false);
    EXPECT_TRUE(route.entered(ROUTE_SETTINGS));
    EXPECT_FALSE(route.shows(ROUTE_LOGIN_SAML)) << "it shares a bit with the settings";

    route.go(ROUTE_LOGIN_EMAIL);
    EXPECT_FALSE(route.shows(ROUTE_LOGIN));
    route.advance(true);
    EXPECT_TRUE(route.entered(ROUTE_CONNECTED));
    route.advance(true);
    EXPECT_FALSE(route.entered_any());

    route.advance(false);
    EXPECT_TRUE(route.entered(ROUTE_LOGIN) && route.left(ROUTE_TAB_HOST) && route.left(ROUTE_CONNECTED));
}

TEST(ShareLink, IsReadBack)
{
    const std::string peer(27, 'p'), secret = share_secret_create();
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {share_link({peer, secret}), secret},
        {"Join me at " + share_link({peer, secret}), secret},
        {peer + "/" + secret, secret},
        {peer, ""},
        {peer + "/1234567", ""},
        {peer + "-12345678", ""},
        {peer.substr(1), std::nullopt},
        {share_link({"short", secret}), std::nullopt},
    };
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text);
        auto target = share_link_parse(text);
        ASSERT_EQ(target.has_value(), expected.has_value());
        if (target) {
            EXPECT_EQ(target->peer_id, peer);
            EXPECT_EQ(target->secret, expected);
        }
    }
}

TEST(Controller, AHeldDirectionRepeatsAfterAPause)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    KeyRepeat repeat;
    std::vector<int> steps;
    for (int ms = 0; ms < 600; ms += 15)
        if (imgui_key_repeat(repeat, ms * frequency.QuadPart / 1000))
            steps.push_back(ms);
    EXPECT_EQ(steps, (std::vector{0, 405, 465, 525, 585}));
}

TEST(Controller, AChangeIsAnInputThatLeavesItsRest)
{
    using enum GamepadEntryKind;
    const struct {
        uint16_t usage;
        int16_t before, after;
        GamepadMapEntry change; // A button goes down as well, and counts last.
    } cases[] = {
        {TSQ_USAGE_X, 0, -8001, {Value, 0, -1}}, {TSQ_USAGE_RZ, 7999, 8001, {Value, 0, 1}},
        {TSQ_USAGE_X, 8000, 30000, {Button, 2}}, {TSQ_USAGE_RX, 59, 61, {Value, 0, 1}},
        {TSQ_USAGE_RX, 60, 255, {Button, 2}},    {TSQ_USAGE_HAT, 8, 7, {Hat, 0, 1}},
        {TSQ_USAGE_HAT, 8, 3, {Hat, 0, 2}},      {TSQ_USAGE_HAT, 0, 2, {Button, 2}},
    };
    for (const auto &row : cases) {
        TSQ_ControllerEvent before{.values = {{row.usage, row.before, 0, 7}}, .button_count = 3, .value_count = 1};
        TSQ_ControllerEvent after = before;
        after.values[0].data = row.after;
        after.buttons[2] = true;
        EXPECT_EQ(controller_input_change(before, after), row.change) << &row - cases;
        EXPECT_FALSE(controller_input_change(after, after));
    }
}

} // namespace
