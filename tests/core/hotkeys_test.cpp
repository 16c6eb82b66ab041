#include "core/hotkeys.h"

#include "tesqua/file.h"
#include "tesqua/json.h"

#include <gtest/gtest.h>

TEST(HotkeyFile, IsWrittenWhenMissingAndReadEntryByEntry)
{
    EXPECT_EQ(hotkey_load("."), default_hotkeys);
    EXPECT_TRUE(TSQ_FileExists("hotkey.json"));

    HotkeyTable table = default_hotkeys;
    table[HOTKEY_MENU].key = 4;
    table[HOTKEY_PEN] = {table[HOTKEY_PEN].name, 0, 0, true};
    hotkey_save(".", table);
    EXPECT_EQ(hotkey_load("."), table);

    Json json{TSQ_JSONReadFile("hotkey.json")};
    TSQ_JSONObjectSetItem(TSQ_JSONObjectGetItem(json, "menu"), "global", nullptr);
    TSQ_JSONWriteFile("hotkey.json", json);
    table[HOTKEY_MENU] = default_hotkeys[HOTKEY_MENU];
    EXPECT_EQ(hotkey_load("."), table);
}
