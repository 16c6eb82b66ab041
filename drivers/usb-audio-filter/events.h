// The filter driver's events, as morvekudeaudio.man describes them, and its trace points.
#pragma once

#include "drivers/event_provider.h"

constexpr GUID EVENT_PROVIDER_ID = {0x14A53A51, 0x8B0E, 0x4319, {0xA0, 0x54, 0xE7, 0xB6, 0x2B, 0x3C, 0x97, 0x92}};

constexpr auto EVENT_DRIVER_LOADED = system_event(1, EventLevel::Information, EventOpcode::Start);
constexpr auto EVENT_DRIVER_UNLOADED = system_event(2, EventLevel::Information, EventOpcode::Stop);
constexpr auto EVENT_FAILED_WITH_NTSTATUS = system_event(3, EventLevel::Error);

inline constinit EventProvider events;

enum TracePoint : USHORT {
    TRACE_NO_CHILD_CONTEXT = 1,
};
