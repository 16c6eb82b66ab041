#include "client/gamepad_map.h"

#include "tesqua/controller.h"
#include "tesqua/file.h"

#include <gtest/gtest.h>

namespace {

using enum GamepadEntryKind;

TEST(GamepadMap, EntriesScaleAndPressByTheirRanges)
{
    const struct {
        PadInput input;
        GamepadMapEntry entry;
        int16_t value;
        int16_t max;
        int32_t expected;
    } cases[] = {
        {PAD_A, {Value, 2, 1}, 8000, 32767, 0},
        {PAD_A, {Value, 2, 1}, 8001, 32767, 1},
        {PAD_A, {Value, 2, -1}, -8001, 32767, 1},
        {PAD_A, {Value, 2, -1}, 8001, 32767, 0},
        {PAD_A, {Value, 2, 1}, 60, 255, 0},
        {PAD_A, {Value, 2, 1}, 61, 255, 1},
        {PAD_LEFT_TRIGGER, {Value, 2, 1}, 32767, 32767, 255},
        {PAD_LEFT_TRIGGER, {Value, 2, -1}, -32768, 32767, 255},
        {PAD_LEFT_TRIGGER, {Value, 2, -1}, -127, 32767, 0},
        {PAD_LEFT_UP, {Value, 2, 1}, 255, 255, 32767},
        {PAD_LEFT_UP, {Value, 2, -1}, -32768, 32767, 32767},
        {PAD_LEFT_DOWN, {Value, 2, 1}, 32767, 32767, -32768},
        {PAD_LEFT_DOWN, {Hat, 2, 1}, 7, 7, -32768},
        {PAD_A, {Hat, 2, 1}, 2, 7, 0},
        {PAD_A, {Hat, 2, 1}, 8, 7, 0},
        {PAD_A, {Hat, 2, 4}, 5, 7, 1},
        {PAD_A, {Hat, 2, 4}, 0, 7, 0},
        {PAD_A, {Value, 18, 1}, 32767, 32767, 0},
        {PAD_A, {Button, 67, 0}, 32767, 32767, 0},
    };
    for (const auto &row : cases) {
        TSQ_ControllerEvent raw{};
        raw.values[2] = {TSQ_USAGE_Z, row.value, 0, row.max};
        GamepadMap map{};
        map[row.input] = row.entry;
        EXPECT_EQ(gpmap_eval(map, raw, row.input), row.expected) << "case " << &row - cases;
    }
}

TEST(GamepadMap, AModelGetsItsOwnMapOrTheDefault)
{
    GamepadMapTable table;
    gpmap_load(table, "1234,abcd a:b00 lxl:_00");
    TSQ_ControllerEvent raw{.id = 32, .vendor_id = 0x1234, .product_id = 1};
    raw.buttons[TSQ_PAD_WEST] = raw.buttons[TSQ_PAD_LEFT] = raw.buttons[TSQ_PAD_EXTRA_1] = true;
    raw.values[TSQ_AXIS_LEFT_X] = {TSQ_USAGE_X, -32768, -32768, 32767};
    raw.values[TSQ_AXIS_RIGHT_Y] = {TSQ_USAGE_RZ, 32767, -32768, 32767};
    raw.values[TSQ_AXIS_RIGHT_TRIGGER] = {TSQ_USAGE_RY, 200, 0, 255};

    const auto applied = [&] {
        const StandardPad pad = gpmap_apply(&table, raw);
        return std::vector<int>{int(pad.gamepad), pad.buttons, pad.left_x,       pad.left_y,
                                pad.right_x,      pad.right_y, pad.left_trigger, pad.right_trigger};
    };
    EXPECT_EQ(applied(), (std::vector{32, 0x4804, -32768, 0, 0, 32767, 0, 200}));
    raw.product_id = 0xABCD;
    EXPECT_EQ(applied(), (std::vector{32, 0x5804, 0, 0, 0, 32767, 0, 200}));
}

TEST(GamepadMap, WhatCannotBeReadIsSkipped)
{
    GamepadMapTable table;
    gpmap_load(table, "0000,0001 a:b05\r\n0002\nzz,0001\n\n0001,0001 b:b07\n0001,0001 junk what:b03 a:b a:bzz : y:b09");
    GamepadMap expected = default_gamepad_map;
    expected[PAD_Y].index = 9;
    EXPECT_EQ(table.maps, (std::map<uint32_t, GamepadMap>{{0x00010001, expected}}));
}

TEST(GamepadMap, SurvivesItsFile)
{
    GamepadMap map = default_gamepad_map;
    map[PAD_A] = {Hat, 9, 2};
    map[PAD_B] = {None, 3, 0};
    map[PAD_X] = {Button, TSQ_PAD_EXTRA_2, 0};
    GamepadMapTable table;
    gpmap_set(table, 0x054C, 0x0CE6, map);
    gpmap_set(table, 1, 2, default_gamepad_map);
    ASSERT_TRUE(gpmap_save(table, "."));

    const std::string text = *read_file("gpmap.txt");
    EXPECT_TRUE(
        text.ends_with("\n054c,0ce6 a:h09r b:_03 x:b0e y:b03 bk:b08 g:b0c s:b09 sl:b0a sr:b0b l:b04 r:b05 du:b0f "
                       "dr:b10 dd:b11 dl:b12 lyu:v01+ lxr:v00+ lyd:v01- lxl:v00- ryu:v03+ rxr:v02+ ryd:v03- "
                       "rxl:v02- tl:v04+ tr:v05+ \r\n"))
        << text;

    GamepadMapTable loaded;
    gpmap_load(loaded, text);
    map[PAD_A] = {Button, TSQ_PAD_RIGHT, 0};
    map[PAD_B] = {};
    gpmap_set(table, 0x054C, 0x0CE6, map);
    EXPECT_EQ(loaded.maps, table.maps);

    gpmap_remove(table, 0x054C, 0x0CE6);
    gpmap_remove(table, 1, 2);
    EXPECT_TRUE(gpmap_save(table, "."));
    EXPECT_FALSE(TSQ_FileExists("gpmap.txt"));
}

} // namespace
