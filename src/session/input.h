// Turns the platform's input events into what the client sends to the host. Keys travel as USB HID keyboard usages.
#pragma once

#include "client/gamepad_map.h"
#include "transport/stream_input.h"

#include <cstdint>
#include <optional>

struct TSQ_Event;

// Nothing for an event that is not key, mouse, controller or pen input. `maps` may be null.
std::optional<StreamInput> input_event_to_message(GamepadMapTable *maps, const TSQ_Event &event);

// Platform modifier bits to the wire's.
uint32_t input_mods_to_message(uint32_t mods);

// Platform key code to the wire's; 0 when it has none.
uint32_t input_key_to_message(uint32_t key);
