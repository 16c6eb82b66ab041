// Turns the platform's input events into what the client sends to the host. Keys travel as USB HID keyboard usages.
#pragma once

#include "client/gamepad_map.h"
#include "transport/stream_input.h"

#include <cstdint>
#include <optional>
#include <span>

struct TSQ_Event;
struct TSQ_HidReportEvent;

// Nothing for an event that is not key, mouse, controller or pen input. `maps` may be null.
std::optional<StreamInput> input_event_to_message(GamepadMapTable *maps, const TSQ_Event &event);

// Platform modifier bits to the wire's.
uint32_t input_mods_to_message(uint32_t mods);

// Platform key code to the wire's; 0 when it has none.
uint32_t input_key_to_message(uint32_t key);

// What the host is sent of a controller's own input report: a DualShock 4's touch pad, a DualSense's whole report. It
// points into the report, and is empty for any other controller and for a report too short to hold it.
std::span<const uint8_t> input_controller_report(const TSQ_HidReportEvent &hid);
