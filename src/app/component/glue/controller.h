// What a window remembers of each game controller: for moving through the interface, and for the gamepad mapper.
#pragma once

#include "client/gamepad_map.h"
#include "tesqua/controller.h"
#include "tesqua/time.h"

#include <optional>

constexpr int32_t STICK_DEAD_ZONE = 8000;
constexpr int32_t TRIGGER_THRESHOLD = 60;

struct KeyRepeat {
    uint32_t count = 0;
    TSQ_Time last = 0;
};

struct ControllerRecord {
    TSQ_ControllerEvent event{};
    StandardPad pad;
    KeyRepeat repeat;
    std::optional<GamepadMapEntry> change; // The input that moved last, until somebody takes it.
};

// For a direction that is held: true at once, again after a pause, and then at a steady rate.
bool imgui_key_repeat(KeyRepeat &repeat, TSQ_Time now);

// The first axis, trigger or hat that left its rest, or else the first button that went down.
std::optional<GamepadMapEntry> controller_input_change(const TSQ_ControllerEvent &before,
                                                       const TSQ_ControllerEvent &after);
