#include "media/mp4.h"

#include "core/status.h"
#include "tesqua/bytes.h"

#include <gtest/gtest.h>

namespace {

using Data = std::vector<uint8_t>;

const Data KEY_UNIT{0, 0, 0, 1, 0x67, 66, 0, 31, 9, 0, 0, 0, 1, 0x68, 9, 0, 0, 1, 0x06, 9, 0, 0, 1, 0x65, 7, 8};
const Data LATER_UNIT{0, 0, 0, 1, 0x41, 1, 0, 0, 1, 0x41, 2, 3};

// What follows the header of the first box of this type.
ByteReader box(Bytes file, std::string_view type)
{
    const size_t at = text_of(file).find(type);
    return ByteReader{at == std::string_view::npos ? Bytes{} : file.subspan(at + type.size())};
}

uint32_t sequence_of(Bytes file)
{
    return static_cast<uint32_t>(box(file, "mfhd").u64be());
}

uint64_t time_of(Bytes file, uint32_t version_and_flags)
{
    ByteReader tfdt = box(file, "tfdt");
    EXPECT_EQ(tfdt.u32be(), version_and_flags);
    return tfdt.u64be();
}

Data data_of(Bytes file)
{
    const Bytes rest = box(file, "mdat").rest();
    return {rest.begin(), rest.end()};
}

// A new initialisation segment keeps the time running, a burst keeps it rising, and after a pause it catches up in
// steps of less than twice the previous duration.
TEST(Mp4Video, TimeFollowsTheClockAcrossKeyUnitsWithinTheStepsOfOneStream)
{
    constexpr size_t INIT_SIZE = 36 + 590 + 26 + 5 + 2;
    const Data key_data{0, 0, 0, 3, 0x65, 7, 8};
    const Data later_data{0, 0, 0, 2, 0x41, 1, 0, 0, 0, 3, 0x41, 2, 3};
    const struct {
        bool key;
        double now_ms;
        uint64_t time;
        uint32_t duration;
    } steps[] = {
        {true, 500, 45000, 4500}, {false, 540, 48600, 4500}, {false, 550, 49500, 4500},  {false, 550.1, 49590, 4500},
        {true, 560, 50400, 4500}, {false, 900, 59310, 8910}, {false, 910, 77040, 17730}, {false, 920, 82800, 5760},
    };

    Mp4VideoWriter writer;
    uint32_t sequence = 0;
    for (const auto &step : steps) {
        Bytes out;
        ASSERT_EQ(mp4_write_video(writer, step.key ? KEY_UNIT : LATER_UNIT, 64, 48, step.now_ms, out), MORVEK_OK);
        EXPECT_EQ(sequence_of(out), sequence++);
        EXPECT_EQ(time_of(out, 0x01000000), step.time);
        EXPECT_EQ(data_of(out), step.key ? key_data : later_data);
        EXPECT_EQ(out.size(), (step.key ? INIT_SIZE : 0) + 128 + data_of(out).size());

        ByteReader trun = box(out, "trun");
        trun.skip(12);
        EXPECT_EQ(trun.u32be(), step.duration);
        trun.skip(4);
        EXPECT_EQ(trun.u32be(), step.key ? 0x02000000u : 0x01010000u);
        EXPECT_EQ(trun.u32be(), 0u); // Composition offset.
    }
}

TEST(Mp4Video, RefusesWhatItCannotWriteAndGoesOn)
{
    Data huge = LATER_UNIT;
    huge.resize(4 * 1024 * 1024, 9);
    const std::pair<Data, int32_t> refused[] = {
        {{1, 2, 3, 4, 5}, MORVEK_ERR_NO_START_CODE},
        {{0, 0, 1, 0x67, 66, 0, 31, 0, 0, 1, 0x65, 9}, MORVEK_ERR_NO_START_CODE},
        {{0, 0, 1, 0x67, 66, 0, 0, 1, 0x68, 9}, MORVEK_ERR_NO_START_CODE},
        {huge, MORVEK_ERR_BUFFER_TOO_SMALL},
    };

    Mp4VideoWriter writer;
    Bytes out;
    for (const auto &[unit, status] : refused) {
        EXPECT_EQ(mp4_write_video(writer, unit, 64, 48, 0, out), status);
        EXPECT_TRUE(out.empty());
    }
    ASSERT_EQ(mp4_write_video(writer, KEY_UNIT, 64, 48, 0, out), MORVEK_OK);
    EXPECT_EQ(sequence_of(out), 0u);
}

// Each packet is timed by its first sample: from when it was recorded at the start, by the count after. A packet
// recorded well after the count follows a break, which is filled with silence up to it, so that the track has no hole
// where a player would stop.
TEST(Mp4Audio, TheFirstPacketCarriesTheInitialisationAndABreakIsFilledWithSilence)
{
    const Data packet{1, 2, 3};
    const struct {
        double recorded_ms;
        uint64_t time;
        size_t silent; // Fragments before the packet's.
    } steps[] = {
        {100, 4800, 0},   // When it was recorded.
        {104, 5040, 0},   // Counted, whatever the jitter of the recorded times.
        {300, 5280, 0},   // Counted: 190 ms after the count is no break.
        {400, 19200, 15}, // 13680 frames of silence, 960 × 14 and 240: the packet lands where it was recorded.
        {406, 19440, 0},
        {698.125, 33480, 16},         // 13830 frames: 960 × 14, 240, 120, with 30 left that no silence fits.
        {60000 + 800, 2913720, 3000}, // A minute's silence at most, and the rest behind.
    };

    Mp4AudioWriter writer;
    Bytes out;
    EXPECT_EQ(mp4_write_audio(writer, Data(1024 * 1024), 240, 90, out), MORVEK_ERR_BUFFER_TOO_SMALL);

    uint32_t sequence = 0;
    uint64_t end = 0;
    for (const auto &step : steps) {
        ASSERT_EQ(mp4_write_audio(writer, packet, 240, step.recorded_ms, out), MORVEK_OK);
        Bytes rest = out.subspan(sequence == 0 ? 678 : 0);
        size_t silent = 0;
        while (true) {
            const uint32_t size = ByteReader{rest}.u32be() + ByteReader{rest.subspan(100)}.u32be();
            const Bytes fragment = rest.first(size);
            const uint64_t time = time_of(fragment, 0x01000000);
            const uint32_t frames = static_cast<uint32_t>(ByteReader{box(fragment, "tfhd").rest().subspan(8)}.u32be());
            EXPECT_EQ(sequence_of(fragment), sequence++);
            if (end) {
                EXPECT_EQ(time, end) << step.recorded_ms;
            }
            end = time + frames;
            rest = rest.subspan(size);
            if (rest.empty()) {
                EXPECT_EQ(time, step.time) << step.recorded_ms;
                EXPECT_EQ(data_of(fragment), packet);
                break;
            }
            const Data silence = data_of(fragment);
            ASSERT_EQ(silence.size(), 3u);
            EXPECT_EQ((Data{silence[1], silence[2]}), (Data{0xFF, 0xFE}));
            EXPECT_EQ(silence[0], (frames == 960 ? 19 : frames == 480 ? 18 : frames == 240 ? 17 : 16) << 3 | 4);
            silent++;
        }
        EXPECT_EQ(silent, step.silent) << step.recorded_ms;
    }
}

} // namespace
