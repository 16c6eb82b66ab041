// Maps the raw buttons and values of a controller onto the 25 inputs of the standard pad, by controller model, and
// keeps those maps in `gpmap.txt`. A table may be used from any thread.
#pragma once

#include "tesqua/thread.h"
#include "transport/stream_input.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

struct TSQ_ControllerEvent;

// The whole state of a controller, with the button bits and the ranges of an XInput pad.
using StandardPad = GamepadStateInput;

// Indexes of a GamepadMap.
enum PadInput : uint32_t {
    PAD_A,
    PAD_B,
    PAD_X,
    PAD_Y,
    PAD_BACK,
    PAD_GUIDE,
    PAD_START,
    PAD_LEFT_STICK,
    PAD_RIGHT_STICK,
    PAD_LEFT_SHOULDER,
    PAD_RIGHT_SHOULDER,
    PAD_DPAD_UP,
    PAD_DPAD_RIGHT,
    PAD_DPAD_DOWN,
    PAD_DPAD_LEFT,
    PAD_LEFT_UP,
    PAD_LEFT_RIGHT,
    PAD_LEFT_DOWN,
    PAD_LEFT_LEFT,
    PAD_RIGHT_UP,
    PAD_RIGHT_RIGHT,
    PAD_RIGHT_DOWN,
    PAD_RIGHT_LEFT,
    PAD_LEFT_TRIGGER,
    PAD_RIGHT_TRIGGER,
    PAD_INPUT_COUNT,
};

enum class GamepadEntryKind : uint32_t {
    None,
    Button,
    Value,
    Hat,
};

struct GamepadMapEntry {
    GamepadEntryKind kind;
    uint32_t index;    // of the raw button or value
    int32_t direction; // a value's half, 1 or -1; a hat's 1 up, 2 right, 3 down, 4 left

    bool operator==(const GamepadMapEntry &) const = default;
};

using GamepadMap = std::array<GamepadMapEntry, PAD_INPUT_COUNT>;

// Serves every model that has no map of its own.
extern const GamepadMap default_gamepad_map;

struct GamepadMapTable {
    Mutex lock;
    std::map<uint32_t, GamepadMap> maps; // by vendor id << 16 | product id
};

// The model's map, or the default one. `table` may be null.
GamepadMap gpmap_get(GamepadMapTable *table, uint16_t vendor_id, uint16_t product_id);
void gpmap_set(GamepadMapTable &table, uint16_t vendor_id, uint16_t product_id, const GamepadMap &map);
void gpmap_remove(GamepadMapTable &table, uint16_t vendor_id, uint16_t product_id);

// One standard input: 0 or 1 for a button, else a value between 0 and gpmap_full_value().
int32_t gpmap_eval(const GamepadMap &map, const TSQ_ControllerEvent &raw, uint32_t input);
StandardPad gpmap_apply(GamepadMapTable *table, const TSQ_ControllerEvent &raw);

int32_t gpmap_full_value(uint32_t input);
uint16_t gpmap_button_bit(uint32_t input); // in StandardPad::buttons; 0 for an analog input
const char *gpmap_input_name(uint32_t input);
std::optional<uint32_t> gpmap_input_index(std::string_view name);

// Adds the lines of a `gpmap.txt`. What cannot be read is skipped.
void gpmap_load(GamepadMapTable &table, std::string_view text);

// Replaces the folder's `gpmap.txt` in one step, or deletes it when the table is empty.
bool gpmap_save(GamepadMapTable &table, const char *data_folder);

// A line of `gpmap.txt`, without its end.
std::string gpmap_to_string(uint16_t vendor_id, uint16_t product_id, const GamepadMap &map);
