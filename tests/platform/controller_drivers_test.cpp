#include "platform/hid/driver.h"
#include "platform/hid/state.h"
#include "recording_app.h"
#include "tesqua/crypto.h"
#include "tests/support/hex.h"

#include <sstream>

namespace {

using Report = std::vector<uint8_t>;

Report padded(const std::string &hex, size_t size)
{
    Report report = from_hex(hex);
    report.resize(size);
    return report;
}

Report with_checksum(const std::string &hex)
{
    Report report = padded("A2 " + hex, 79);
    ByteWriter{std::span{report}.last(4)}.u32le(TSQ_CRC32(0, report.data(), 75));
    return {report.begin() + 1, report.end()};
}

std::string zeros(size_t count)
{
    return count ? " 00" + zeros(count - 1) : " ";
}

struct Pad {
    HidPad pad;
    bool wired;
    double now = 10'000;
    std::vector<Report> written;

    Pad(uint32_t ids, bool wired = true)
        : pad{40, HIWORD(ids), LOWORD(ids), static_cast<uint16_t>(wired ? 64 : 78)}, wired(wired)
    {
        pad.port = {this,
                    [](void *self, Bytes report) {
                        static_cast<Pad *>(self)->written.emplace_back(report.begin(), report.end());
                    },
                    [](void *self, MutableBytes) { return static_cast<Pad *>(self)->wired; }};
        tsq_hid_driver_init(pad, now);
    }

    std::string read(const Report &report)
    {
        TSQ_ControllerEvent state{};
        return tsq_hid_driver_state(pad, report, now, state) ? describe(state) : "nothing";
    }

    // What the driver writes up to and in answer to a report that comes so much later.
    std::vector<Report> answer(const std::string &hex, double later_ms = 1)
    {
        now += later_ms;
        read(from_hex(hex));
        return std::exchange(written, {});
    }
};

constexpr uint32_t DS4 = 0x054C09CC, DUALSENSE = 0x054C0CE6, STADIA = 0x18D19400, SWITCH_PRO = 0x057E2009;
constexpr uint32_t XBOX_ONE = 0x045E02FD, XBOX_SERIES = 0x045E0B13, XBOX_360 = 0x045E028E;

// Left stick: centre 2048, 1,000 up and right, 500 down and left. Right stick: centre 2000, and the other way round.
const std::string CALIBRATION =
    "21" + zeros(12) + "90 10 3D 60 00 00 12  E8 83 3E 00 08 80 F4 41 1F  D0 07 7D E8 83 3E F4 41 1F";
const std::string ACKNOWLEDGEMENT = "21" + zeros(12) + "80 48";

TEST(ControllerDrivers, EachFamilyGivesTheStandardStateAndIgnoresShortReports)
{
    struct Case {
        uint32_t ids;
        bool wired;
        std::string before, report, state;
    };
    const Case cases[] = {
        {DS4, true, "", "01 00 00 FF FF 28 00 00 00 00", "1 of 18: -32768 32767 32767 -32768 0 0"},
        {DS4, false, "", "11 C0 00 80 80 40 C0 91 A5 FE 7F 00",
         "0 3 4 6 9 11 13 14 17 of 18: 128 -129 -16320 -16577 127 0"},
        {DUALSENSE, true, "01", "01 00 FF 00 FF 10 20 07 46 5A 01",
         "2 5 7 8 10 12 16 of 18: -32768 -32768 -32768 -32768 16 32"},
        {DUALSENSE, false, "01", "31 50 FF 00 00 FF 10 20 07 24 00 00", "1 15 of 18: 32767 32767 -32768 -32768 16 32"},
        {DUALSENSE, false, "01", "01 FF 00 00 FF 24 00 00 10 20", "1 15 of 18: 32767 32767 -32768 -32768 16 32"},
        {STADIA, true, "", "03 08 A6 4C 01 01 FF 80 FF 00", "1 3 4 6 9 11 17 of 19: -32768 32767 32767 -1 255 0"},
        {STADIA, true, "", "03 05 59 33 00 80 80 80 00 09", "0 2 5 7 8 10 12 15 16 18 of 19: -32768 -1 0 -1 0 9"},
        {XBOX_ONE, false, "02 01", "01 00 00 00 00 FF FF 00 80 FF 03 00 00 03 49 28 01",
         "0 1 4 6 8 9 10 12 14 of 17: -32768 32767 32767 -1 255 0"},
        {XBOX_SERIES, false, "", "01 00 80 FF FF 00 80 00 80 00 00 04 00 00 92 54 01",
         "2 3 5 7 8 11 12 17 of 18: 0 -32768 0 -1 0 1"},
        {XBOX_360, true, "", "00 14 59 55 00 80 00 80 00 80 34 12 FF 7F",
         "0 1 4 7 9 10 12 13 14 of 17: -32768 32767 4660 -32768 0 128"},
        {XBOX_360, true, "", "00 14 A6 A2 01 00 00 00 00 00 00 00 00 00", "2 3 5 6 8 11 15 16 of 17: 0 -1 0 -1 1 0"},
        {SWITCH_PRO, true, CALIBRATION, "30 01 91 85 19 46 C2 E9 63 D0 27 99",
         "0 1 4 7 8 10 12 13 14 of 18: 16384 -32768 0 32767 0 255"},
        {SWITCH_PRO, true, CALIBRATION, "30 01 91 4A 26 89 FF 0F 80 0E 06 7D",
         "2 3 5 6 9 11 15 16 17 of 18: 32767 0 -16384 0 255 0"},
        {SWITCH_PRO, false, CALIBRATION, "3F 55 29 02 00 60 00 00 00 80 FF FF",
         "0 1 4 6 8 11 14 17 of 18: -16384 32767 0 -32768 255 0"},
    };
    for (const Case &test : cases) {
        Pad pad{test.ids, test.wired};
        EXPECT_EQ(pad.read(from_hex(test.before)), "nothing") << test.report;

        Report report = from_hex(test.report);
        EXPECT_EQ(pad.read(report), test.state) << test.report;
        while (!report.empty()) {
            report.pop_back();
            EXPECT_EQ(pad.read(report), "nothing") << test.report << " cut to " << report.size();
        }
    }
}

TEST(ControllerDrivers, PlayStationPadsRumbleAtOnceInTheFormOfTheirLink)
{
    const std::tuple<uint32_t, bool, Report> cases[] = {
        {DS4, true, padded("05 07 00 00 34 12 00 00 40", 32)},
        {DS4, false, with_checksum("11 C4 00 03 00 00 34 12 00 00 40")},
        {DUALSENSE, true, from_hex("02 03 14 34 12" + zeros(39) + "00 FF 00 FF")},
        {DUALSENSE, false, with_checksum("31 02 03 14 34 12" + zeros(39) + "00 FF 00 FF")},
    };
    for (const auto &[ids, wired, report] : cases) {
        Pad pad{ids, wired};
        tsq_hid_driver_rumble(pad.pad, 0x12FF, 0x3400);
        ASSERT_EQ(pad.written.size(), 2u);
        EXPECT_EQ(pad.written[1], report);
    }
}

using Reports = std::vector<Report>;

TEST(ControllerDrivers, XboxRumbleIsPacedAndRefreshed)
{
    Pad pad{XBOX_ONE};
    EXPECT_EQ(pad.answer("01"), Reports{from_hex("03 0F 00 00 00 00 FF 00 00")});
    EXPECT_EQ(pad.answer("01", 5000), Reports{});

    const Reports running{from_hex("03 0F 00 00 12 34 FF 00 00")};
    tsq_hid_driver_rumble(pad.pad, 0x1200, 0x3400);
    EXPECT_EQ(pad.answer("01"), running);
    EXPECT_EQ(pad.answer("01", 2000), Reports{});
    EXPECT_EQ(pad.answer("01"), running);
    tsq_hid_driver_rumble(pad.pad, 0, 0);
    EXPECT_EQ(pad.answer("01", 50), Reports{});
    EXPECT_EQ(pad.answer("01").size(), 1u);
}

TEST(ControllerDrivers, AWiredSwitchPadIsSetUpOnePacketAtATime)
{
    const auto packet = [](const std::string &hex) { return padded(hex, 64); };
    const std::string still = " 00 01 40 40 00 01 40 40 ";
    Pad pad{SWITCH_PRO};
    EXPECT_EQ(pad.answer("30"), Reports{packet("80 02")});
    EXPECT_EQ(pad.answer("81 02 00"), Reports{packet("80 03")});
    EXPECT_EQ(pad.answer("81 03 00"), Reports{packet("80 02")});
    EXPECT_EQ(pad.answer("81 02 00"), (Reports{packet("80 04"), packet("01 00" + still + "10 3D 60 00 00 12")}));
    EXPECT_EQ(pad.read(padded("30", 64)), "nothing") << "not calibrated yet";
    EXPECT_EQ(pad.answer(CALIBRATION), Reports{packet("01 01" + still + "48 01")});
    EXPECT_EQ(pad.answer(ACKNOWLEDGEMENT), Reports{packet("01 02" + still + "03 30")});
    EXPECT_EQ(pad.answer(ACKNOWLEDGEMENT), Reports{packet("01 03" + still + "38 01 F0 F0 00")});
    EXPECT_EQ(pad.answer(ACKNOWLEDGEMENT), Reports{packet("01 04" + still + "30 01")});
    EXPECT_EQ(pad.answer(ACKNOWLEDGEMENT), Reports{});

    tsq_hid_driver_rumble(pad.pad, 0, 1);
    EXPECT_EQ(pad.answer("30"), Reports{packet("01 05 00 01 40 40 74 BE BD 6F 48 01")});
    EXPECT_EQ(pad.answer(ACKNOWLEDGEMENT, 500), Reports{});
    EXPECT_EQ(pad.answer("30").size(), 1u);
    tsq_hid_driver_rumble(pad.pad, 0, 0);
    EXPECT_EQ(pad.answer(ACKNOWLEDGEMENT), Reports{packet("01 07" + still + "48 01")});
    EXPECT_EQ(pad.answer(ACKNOWLEDGEMENT, 5000), Reports{});
}

TEST(ControllerDrivers, ASwitchPadThatIgnoresUsbCommandsIsOnBluetooth)
{
    Pad pad{SWITCH_PRO};
    pad.written.clear();
    EXPECT_EQ(pad.answer("3F", 500), Reports{});
    EXPECT_EQ(pad.answer("3F").size(), 1u);
    pad.answer(CALIBRATION);
    EXPECT_EQ(pad.answer("3F", 501), Reports{padded("01 02 00 01 40 40 00 01 40 40 03 3F", 49)});
}

TEST(ControllerDrivers, GenericPadsAreMappedToTheStandardLayout)
{
    struct Case {
        uint8_t button_count;
        std::vector<int> pressed;
        std::vector<TSQ_ControllerValue> values;
        std::string state;
    };
    const Case cases[] = {
        {15,
         {6, 13, 14},
         {{TSQ_USAGE_HAT, 8, 0, 7}, {TSQ_USAGE_Y, 0, 0, 255}, {TSQ_USAGE_X, 255, 0, 255}},
         "6 17 18 of 19: 32767 32767 0 -1 255 0 8"},
        {4,
         {},
         {{TSQ_USAGE_SLIDER, 1023, 0, 1023}, {TSQ_USAGE_RY, 0, -128, 127}, {TSQ_USAGE_HAT, 7, 0, 7}},
         "13 16 of 17: 0 -1 0 -1 0 128 255 7"},
        {64, {59, 63}, {{TSQ_USAGE_HAT, 4, 0, 7}}, "15 63 of 64: 0 -1 0 -1 0 0 4"},
        {2,
         {1},
         {{TSQ_USAGE_X, -1, 0, -1}, {TSQ_USAGE_X, 0, 0, -1}, {TSQ_USAGE_Z, 5, 5, 5}},
         "1 of 2: 32767 -1 0 -1 0 0 -32768"},
    };
    for (const Case &test : cases) {
        TSQ_ControllerEvent state{.button_count = test.button_count,
                                  .value_count = static_cast<uint8_t>(test.values.size())};
        for (int button : test.pressed)
            state.buttons[button] = true;
        std::ranges::copy(test.values, state.values);
        tsq_hid_default_map(state);
        EXPECT_EQ(describe(state), test.state);
    }
}

} // namespace
