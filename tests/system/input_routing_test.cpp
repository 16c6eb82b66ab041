// Which pointer input the interface over a stream keeps from the host, with a notice across the top of the window.
#include "app/input.h"
#include "app/window/window.h"

#include <gtest/gtest.h>

namespace {

constexpr UiRect NOTICE{100, 30, 400, 60};
constexpr int32_t NOTICE_Y = 50, OFF = 300; // Heights on the notice and below it.

TSQ_Event button(TSQ_Button which, bool pressed, int32_t y)
{
    TSQ_Event event{.type = TSQ_EVENT_BUTTON};
    event.button = {which, 200, y, pressed};
    return event;
}

TSQ_Event motion(int32_t y)
{
    TSQ_Event event{.type = TSQ_EVENT_MOTION};
    event.motion = {200, y, false, false};
    return event;
}

TSQ_Event pen(TSQ_PenFlag flags, int32_t y)
{
    TSQ_Event event{.type = TSQ_EVENT_PEN};
    event.pen = {.flags = flags, .x = 200, .y = static_cast<uint16_t>(y)};
    return event;
}

struct Step {
    TSQ_Event event;
    bool kept;
};

struct Case {
    const char *name;
    std::vector<Step> steps;
};

const Case CASES[] = {
    {"a drag from the stream ends on the host over the notice",
     {{button(TSQ_BUTTON_LEFT, true, OFF), false},
      {motion(NOTICE_Y), false},
      {button(TSQ_BUTTON_LEFT, false, NOTICE_Y), false},
      {motion(NOTICE_Y), true}}},
    {"a click on the notice stays with it, wherever it is let go",
     {{button(TSQ_BUTTON_RIGHT, true, NOTICE_Y), true},
      {motion(OFF), true},
      {button(TSQ_BUTTON_RIGHT, false, OFF), true},
      {motion(OFF), false}}},
    {"each button follows its own press",
     {{button(TSQ_BUTTON_LEFT, true, OFF), false},
      {button(TSQ_BUTTON_MIDDLE, true, NOTICE_Y), true},
      {button(TSQ_BUTTON_LEFT, false, NOTICE_Y), false},
      {button(TSQ_BUTTON_MIDDLE, false, NOTICE_Y), true}}},
    {"a pen stroke from the stream lifts on the host over the notice",
     {{pen(0, OFF), false},
      {pen(TSQ_PEN_FLAG_TOUCHING, OFF), false},
      {pen(TSQ_PEN_FLAG_TOUCHING, NOTICE_Y), false},
      {pen(0, NOTICE_Y), false},
      {pen(0, NOTICE_Y), true}}},
    {"a pen that touches the notice lifts there",
     {{pen(TSQ_PEN_FLAG_TOUCHING, NOTICE_Y), true},
      {pen(TSQ_PEN_FLAG_TOUCHING, OFF), true},
      {pen(0, OFF), true},
      {pen(0, OFF), false}}},
};

TEST(InputRouting, ReleasesAndHeldMotionGoWhereTheirPressWent)
{
    for (const Case &each : CASES) {
        ClientWindow window;
        window.overlay.rects[0] = NOTICE;
        window.overlay.count = 1;
        for (size_t i = 0; i < each.steps.size(); i++)
            EXPECT_EQ(input_kept_from_host(window, each.steps[i].event), each.steps[i].kept)
                << each.name << ", step " << i + 1;
    }
}

TEST(InputRouting, AButtonPressedForTheHostIsReleasedThereWhileTheInterfaceTakesInput)
{
    ClientWindow window;
    EXPECT_FALSE(input_kept_from_host(window, button(TSQ_BUTTON_LEFT, true, OFF)));
    window.ui_active = true; // A busy screen came up meanwhile.
    EXPECT_FALSE(input_kept_from_host(window, motion(OFF)));
    EXPECT_FALSE(input_kept_from_host(window, button(TSQ_BUTTON_LEFT, false, OFF)));
    EXPECT_TRUE(input_kept_from_host(window, button(TSQ_BUTTON_LEFT, true, OFF)));
    EXPECT_TRUE(input_kept_from_host(window, button(TSQ_BUTTON_LEFT, false, OFF)));
}

} // namespace
