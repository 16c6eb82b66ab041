#include "client/cursor.h"
#include "client/decode/decoder.h"
#include "client/frame_queue.h"
#include "client/view.h"

#include <gtest/gtest.h>

namespace {

TEST(DecoderChoice, TheMostNeedsMetWinsAndThenThePreference)
{
    DecoderProbes probes;
    for (uint32_t index = 0; index < DECODER_COUNT; index++)
        probes[index].index = index;
    EXPECT_EQ(decoder_choose(probes, {DECODER_AMD, true}).score, 0u);

    const DecoderCaps h264{true, true, true, 4096, 2304};
    probes[DECODER_INTEL].h265 = {true, true, true, 8192, 8192};
    probes[DECODER_NVIDIA] = {DECODER_NVIDIA, "", h264, {true, false, false, 7680, 4320}};
    probes[DECODER_FFMPEG] = {DECODER_FFMPEG, "", {true}, {true, true, false}};
    probes[DECODER_SOFTWARE].h264.supported = true;

    const struct {
        DecoderNeeds needs;
        uint32_t index;
        uint32_t max_width;
    } cases[] = {
        {{DECODER_SOFTWARE}, DECODER_SOFTWARE, 0},
        {{DECODER_AMD}, DECODER_NVIDIA, 4096},
        {{DECODER_COUNT}, DECODER_NVIDIA, 4096},
        {{DECODER_SOFTWARE, true}, DECODER_NVIDIA, 7680},
        {{DECODER_FFMPEG, true}, DECODER_FFMPEG, 0},
        {{DECODER_NVIDIA, true, true}, DECODER_FFMPEG, 0},
        {{DECODER_NVIDIA, true, true, true}, DECODER_INTEL, 8192},
        {{DECODER_NVIDIA, false, false, true}, DECODER_NVIDIA, 4096},
    };
    for (const auto &expected : cases) {
        const DecoderChoice choice = decoder_choose(probes, expected.needs);
        EXPECT_EQ(std::tie(choice.index, choice.max_width), std::tie(expected.index, expected.max_width))
            << "case " << &expected - cases;
    }
}

TEST(View, FollowsThePictureUntilAWindowSetsTheTarget)
{
    StreamView view;
    view_set_frame(view, 800, 600);
    for (const auto &[x, mapped] : {std::pair{-5, 0}, {0, 0}, {798, 798}, {799, 800}, {INT32_MAX, 800}})
        EXPECT_EQ(client_map_x(view, x, false), mapped);

    view_set_window(view, 400, 500, 1);
    view_set_frame(view, 800, 400);
    EXPECT_EQ(client_map_y(view, 200, false), 100);
    EXPECT_EQ(view_to_window(view, view.y, 100), 200);
    for (const auto &[y, inside] : {std::pair{149, false}, {150, true}, {349, true}, {350, false}})
        EXPECT_EQ(client_point_in_view(view, 0, y), inside) << y;
}

void put(FrameQueue &queue, uint32_t number)
{
    queue.fill([number](DecodedFrame &frame) { return (frame.header.width = number) != 0; });
}

uint32_t take(FrameQueue &queue)
{
    uint32_t number = 0;
    queue.take(
        0, [](const DecodedFrame &frame, void *out) { *static_cast<uint32_t *>(out) = frame.header.width; }, &number);
    return number;
}

TEST(FrameQueue, ThePictureBeingDrawnIsSafeAndTheNewestComesNext)
{
    FrameQueue queue;
    put(queue, 1);
    put(queue, 2);

    const auto draw_slowly = [](const DecodedFrame &frame, void *opaque) {
        auto &queue = *static_cast<FrameQueue *>(opaque);
        put(queue, 3);
        put(queue, 4);
        queue.fill([](DecodedFrame &) { return false; });
        EXPECT_EQ(frame.header.width, 2u);
    };
    EXPECT_TRUE(queue.take(0, draw_slowly, &queue));
    EXPECT_EQ(take(queue), 4u);
    EXPECT_EQ(take(queue), 0u);
}

TEST(CursorCache, GrowsNeitherWithRepeatsNorWithoutBound)
{
    CursorCache cache;
    const auto receive = [&](const std::string &image) {
        cursor_update(cache, {.flags = CURSOR_FLAG_IMAGE, .image = bytes_of(image)}, {}, true);
    };

    receive("same");
    receive("same");
    EXPECT_EQ(cache.size(), 1u);
    for (size_t i = 0; i < 3 * CURSOR_CACHE_MAX; i++)
        receive(std::to_string(i));
    EXPECT_EQ(cache.size(), CURSOR_CACHE_MAX);
}

} // namespace
