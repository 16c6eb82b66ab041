#include "core/status.h"
#include "host/capture/capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

TSQ_Time next_frame_time;

// Always has a frame with a new pointer, stamped as the test says.
constexpr CaptureOps SCRIPTED = {
    .start = [](void **state, void **, bool, const DisplayOutput &) -> int32_t {
        *state = &next_frame_time;
        return MORVEK_OK;
    },
    .stop = [](void **state, void **) { *state = nullptr; },
    .acquire = [](void *, uint32_t, std::span<uint8_t>, CaptureFrameInfo &info) -> int32_t {
        info = {.time = next_frame_time, .new_frame = true, .pointer_updated = true};
        return MORVEK_OK;
    },
};

TEST(CapturePace, LetsFramesThroughAtTheStreamsRate)
{
    const struct {
        uint32_t fps;
        std::vector<double> times_ms;
        std::string accepted;
    } cases[] = {
        {60, {0, 16.7, 29, 50, 66.7}, "yyyyy"},
        {30, {0, 16.7, 33.4, 50.1, 66.8}, "y-y-y"},
        {60, {0, 5, 12, 17, 29}, "y--yy"},
    };

    for (const auto &test : cases) {
        CaptureDevice capture{SCRIPTED};
        capture_start(capture, false, {});
        const TSQ_Time origin = TSQ_GetTime();

        std::string accepted;
        for (double ms : test.times_ms) {
            next_frame_time = origin + static_cast<TSQ_Time>(ms / TSQ_TimeDiff(0, 1));
            CaptureFrameInfo info;
            ASSERT_EQ(capture_pace(capture, 0, test.fps, {}, info), MORVEK_OK);
            EXPECT_TRUE(info.pointer_updated);
            accepted += info.new_frame ? 'y' : '-';
        }
        EXPECT_EQ(accepted, test.accepted);
        EXPECT_EQ(capture.skip_count, std::ranges::count(accepted, '-'));
    }
}

TEST(CapturePace, AStoppedCaptureHasNoFrame)
{
    CaptureDevice capture{SCRIPTED};
    CaptureFrameInfo info{.new_frame = true};
    EXPECT_EQ(capture_pace(capture, 0, 60, {}, info), MORVEK_OK);
    EXPECT_FALSE(info.new_frame);
}

} // namespace
