#include "core/hotkeys.h"

#include "tesqua/file.h"
#include "tesqua/json.h"

#include <ranges>

namespace {

constexpr const char *HOTKEY_FILE = "hotkey.json";

constexpr int32_t CTRL = 0x040;
constexpr int32_t CTRL_SHIFT = CTRL | 0x001;
constexpr int32_t CTRL_ALT = CTRL | 0x100;

constexpr int32_t USAGE_GRAVE = 0x35;
constexpr int32_t USAGE_F1 = 0x3A;
constexpr int32_t USAGE_F3 = 0x3C;
constexpr int32_t USAGE_END = 0x4D;

constexpr int32_t letter(char name)
{
    return 0x04 + (name - 'A');
}

} // namespace

constexpr HotkeyTable default_hotkeys{{
    {},
    {"disconnect", USAGE_GRAVE, CTRL_ALT},
    {"window_mode", letter('W'), CTRL_SHIFT},
    {"menu", letter('M'), CTRL_SHIFT},
    {"chat", letter('C'), CTRL_SHIFT},
    {"immersive", letter('I'), CTRL_SHIFT},
    {"ignore"},
    {"accept_all", USAGE_F1, CTRL, true},
    {"kick_all", USAGE_F3, CTRL, true},
    {"detach", letter('Z'), CTRL_ALT},
    {"display", letter('D'), CTRL_SHIFT},
    {"sas", USAGE_END, CTRL_ALT},
    {"screen", letter('S'), CTRL_SHIFT},
    {"pen", letter('P'), CTRL_SHIFT},
}};

HotkeyTable hotkey_load(const char *folder)
{
    HotkeyTable table = default_hotkeys;
    Json file{TSQ_JSONReadFile(join_path(folder, HOTKEY_FILE).c_str())};
    if (!file) {
        hotkey_save(folder, table);
        return table;
    }

    for (HotkeyEntry &entry : table | std::views::drop(1)) {
        const TSQ_JSON *stored = TSQ_JSONObjectGetItem(file, entry.name);
        auto key = json_int(stored, "key");
        auto mod = json_int(stored, "mod");
        auto global = json_bool(stored, "global");
        if (key && mod && global)
            entry = {entry.name, *key, *mod, *global};
    }
    return table;
}

void hotkey_save(const char *folder, const HotkeyTable &table)
{
    Json file{TSQ_JSONObjectCreate()};
    for (const HotkeyEntry &entry : table | std::views::drop(1)) {
        TSQ_JSON *stored = json_set_object(file, entry.name);
        json_set_int(stored, "key", entry.key);
        json_set_int(stored, "mod", entry.mod);
        json_set_bool(stored, "global", entry.global);
    }
    TSQ_JSONWriteFile(join_path(folder, HOTKEY_FILE).c_str(), file);
}
