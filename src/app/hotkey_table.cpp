#include "app/hotkey_table.h"

#include <span>

#include "tesqua/file.h"
#include "tesqua/json.h"
#include "transport/stream_input.h"

namespace {

constexpr const char *HOTKEY_FILE = "hotkey.json";

constexpr int32_t CTRL = KEY_MOD_LEFT_CTRL;
constexpr int32_t CTRL_ALT = KEY_MOD_LEFT_CTRL | KEY_MOD_LEFT_ALT;
constexpr int32_t CTRL_SHIFT = KEY_MOD_LEFT_CTRL | KEY_MOD_LEFT_SHIFT;

} // namespace

const HotkeyTable DEFAULT_HOTKEYS{{
    {},
    {"disconnect", 0x35, CTRL_ALT},    // `
    {"window_mode", 0x1A, CTRL_SHIFT}, // W
    {"menu", 0x10, CTRL_SHIFT},        // M
    {"chat", 0x06, CTRL_SHIFT},        // C
    {"immersive", 0x0C, CTRL_SHIFT},   // I
    {"ignore"},
    {"accept_all", 0x3A, CTRL, true}, // F1
    {"kick_all", 0x3C, CTRL, true},   // F3
    {"detach", 0x1D, CTRL_ALT},       // Z
    {"display", 0x07, CTRL_SHIFT},    // D
    {"sas", 0x4D, CTRL_ALT},          // End
    {"screen", 0x16, CTRL_SHIFT},     // S
    {"pen", 0x13, CTRL_SHIFT},        // P
}};

HotkeyTable hotkey_load(const std::string &folder)
{
    HotkeyTable table = DEFAULT_HOTKEYS;
    Json json{TSQ_JSONReadFile(TSQ_JoinPath(folder.c_str(), HOTKEY_FILE))};
    if (!json)
        hotkey_save(folder, table);

    for (HotkeyEntry &entry : std::span{table}.subspan(HOTKEY_DISCONNECT)) {
        const TSQ_JSON *member = TSQ_JSONObjectGetItem(json, entry.name);
        auto key = json_int(member, "key");
        auto modifiers = json_int(member, "mod");
        auto global = json_bool(member, "global");
        if (key && modifiers && global)
            entry = {entry.name, *key, *modifiers, *global};
    }
    return table;
}

void hotkey_save(const std::string &folder, const HotkeyTable &table)
{
    Json json{TSQ_JSONObjectCreate()};
    for (size_t id = HOTKEY_DISCONNECT; id < HOTKEY_COUNT; id++) {
        TSQ_JSON *member = json_set_object(json, DEFAULT_HOTKEYS[id].name);
        json_set_int(member, "key", table[id].key);
        json_set_int(member, "mod", table[id].modifiers);
        json_set_bool(member, "global", table[id].global);
    }
    TSQ_JSONWriteFile(TSQ_JoinPath(folder.c_str(), HOTKEY_FILE), json);
}
