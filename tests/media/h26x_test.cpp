#include "media/h26x.h"

#include "core/status.h"
#include "tesqua/win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using Data = std::vector<uint8_t>;

TEST(NextNal, FindsTheFirstMatchingUnit)
{
    struct Case {
        const char *what;
        Data data;
        NalInfo wanted;
        NalCodec codec;
        uint8_t type;
        size_t offset;
        uint8_t start_code_length;
        size_t length;
    };
    const Case cases[] = {
        {"the last unit runs to the end", {0, 0, 1, 0x65, 9, 9}, {}, NalCodec::H264, 5, 0, 3, 6},
        {"a unit ends at any other", {0, 0, 0, 1, 0x67, 9, 0, 0, 0, 1, 0x06, 9}, {}, NalCodec::H264, 7, 0, 4, 6},
        {"behind two extra zeros", {0, 0, 0, 0, 1, 0x68, 9}, {}, NalCodec::H264, 8, 1, 4, 6},
        {"behind three extra zeros", {0, 0, 0, 0, 0, 1, 0x68, 9}, {}, NalCodec::H264, 8, 2, 4, 6},
        {"past a delimiter", {0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x61, 9}, {}, NalCodec::H264, 1, 5, 3, 5},
        {"0x41 is a slice, not a video parameter set", {0, 0, 1, 0x41, 1}, {}, NalCodec::H264, 1, 0, 3, 5},
        {"0x40 is one", {0, 0, 1, 0x40, 1}, {}, NalCodec::H265, 32, 0, 3, 5},
        {"0x28 by its second byte: H.265", {0, 0, 1, 0x28, 1}, {}, NalCodec::H265, 20, 0, 3, 5},
        {"0x28 by its second byte: H.264", {0, 0, 1, 0x28, 0xCE}, {}, NalCodec::H264, 8, 0, 3, 5},
        {"a trailing picture that none refers to", {0, 0, 1, 0x00, 1}, {}, NalCodec::H265, 0, 0, 3, 5},
        {"a sub-layer access picture", {0, 0, 1, 0x04, 3}, {}, NalCodec::H265, 2, 0, 3, 5},
        {"0x08 as H.265: step-wise sub-layer access", {0, 0, 1, 0x08, 1}, {}, NalCodec::H265, 4, 0, 3, 5},
        {"0x08 as H.264 when asked", {0, 0, 1, 0x08, 1}, {.codec = NalCodec::H264}, NalCodec::H264, 8, 0, 3, 5},
        {"a skipped leading picture", {0, 0, 1, 0x12, 1}, {}, NalCodec::H265, 9, 0, 3, 5},
        {"a broken link", {0, 0, 1, 0x20, 1}, {}, NalCodec::H265, 16, 0, 3, 5},
        {"an H.264 message before a sequence parameter set",
         {0, 0, 1, 0x06, 0x05, 1, 0, 0, 1, 0x67, 9},
         {},
         NalCodec::H264,
         7,
         6,
         3,
         5},
        {"H.264 messages before a picture",
         {0, 0, 1, 0x06, 0x05, 1, 0, 0, 1, 0x06, 0, 1, 0, 0, 1, 0x06, 0x06, 1, 0, 0, 1, 0x41, 9},
         {},
         NalCodec::H264,
         1,
         18,
         3,
         5},
        {"TSA_R pictures before another H.265 unit",
         {0, 0, 1, 0x06, 0x03, 9, 0, 0, 1, 0x06, 0x03, 9, 0, 0, 1, 0x02, 1},
         {},
         NalCodec::H265,
         3,
         0,
         3,
         6},
        {"past an H.264 end of sequence", {0, 0, 1, 0x0A, 0, 0, 1, 0x41, 9}, {}, NalCodec::H264, 1, 4, 3, 5},
        {"a TSA_R picture at the end", {0, 0, 1, 0x06, 0x03, 9}, {}, NalCodec::H265, 3, 0, 3, 6},
        {"past an H.265 end of sequence", {0, 0, 1, 0x48, 1, 0, 0, 1, 0x26, 1}, {}, NalCodec::H265, 19, 5, 3, 5},
        {"by class", {0, 0, 1, 0x67, 0, 0, 1, 0x65}, {.nal_class = NalClass::Picture}, NalCodec::H264, 5, 4, 3, 4},
        {"by type", {0, 0, 1, 0x67, 0, 0, 1, 0x68}, {.type = H264_NAL_PPS}, NalCodec::H264, 8, 4, 3, 4},
        {"without its length", {0, 0, 1, 0x65, 9}, {.want_length = false}, NalCodec::H264, 5, 0, 3, 0},
    };

    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        NalInfo nal = test.wanted;
        EXPECT_EQ(h26x_next_nal(test.data, nal), MORVEK_OK);
        EXPECT_EQ(std::tie(nal.codec, nal.type, nal.offset, nal.start_code_length, nal.length),
                  std::tie(test.codec, test.type, test.offset, test.start_code_length, test.length));
    }
}

TEST(NextNal, FindsNothing)
{
    for (const Data &data : {Data{}, {0, 0, 1}, {0, 0, 0, 1}, {9, 9, 0, 0, 1}, {0, 0, 1, 0x40}, {0, 1, 0x65, 9, 9}}) {
        NalInfo nal;
        EXPECT_EQ(h26x_next_nal(data, nal), MORVEK_ERR_NO_START_CODE) << testing::PrintToString(data);
    }
}

TEST(Extradata, NeedsBothParameterSets)
{
    NalInfo vps, sps, pps;
    EXPECT_EQ(h26x_extradata(Data{0, 0, 1, 0x67, 9}, vps, sps, pps), MORVEK_ERR_NO_START_CODE);
    EXPECT_EQ(h26x_extradata(Data{0, 0, 1, 0x68, 9}, vps, sps, pps), MORVEK_ERR_NO_START_CODE);

    ASSERT_EQ(h26x_extradata(Data{0, 0, 1, 0x67, 9, 0, 0, 1, 0x68, 9}, vps, sps, pps), MORVEK_OK);
    EXPECT_EQ(vps.length, 0u);
    EXPECT_EQ(pps.offset, 5u);
}

TEST(ReadUe, StepsOverEmulationPreventionAndGivesUpAfter32Zeros)
{
    size_t bit = 0;
    uint32_t value = 0;
    h26x_read_ue(Data{0, 0, 3, 0x80, 0, 0x80}, bit, value);
    EXPECT_EQ(value, 65536u);
    EXPECT_EQ(bit, 41u);

    bit = 0;
    h26x_read_ue(Data{0}, bit, value);
    EXPECT_EQ(value, 65536u);
    EXPECT_EQ(bit, 8u);
}

// The data ends where memory does, so that one byte too many is a crash.
TEST(Readers, StayInsideDataThatIsCutAnywhere)
{
    constexpr size_t PAGE = 4096;
    const Data stream{0, 0, 0, 1, 0x40, 1, 9, 0, 0, 0, 1, 0x42, 1, 0x0F, 0xFF, 0, 0, 3, 0, 0, 3, 0, 0, 0, 1, 0x44, 1};

    auto *pages = static_cast<uint8_t *>(VirtualAlloc(nullptr, 2 * PAGE, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_TRUE(VirtualAlloc(pages, PAGE, MEM_COMMIT, PAGE_READWRITE));

    for (size_t size = 0; size <= stream.size(); size++) {
        const std::span cut{pages + PAGE - size, size};
        std::copy_n(stream.begin(), size, cut.begin());

        NalInfo vps, sps, pps;
        uint32_t chroma = 0, depth = 0;
        h26x_stream_props(cut, chroma, depth);
        EXPECT_EQ(h26x_extradata(cut, vps, sps, pps) == MORVEK_OK, size == stream.size());
    }
}

} // namespace
