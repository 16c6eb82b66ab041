// The display driver's events, as qv.man describes them, and its trace points.
#pragma once

#include "drivers/event_provider.h"

constexpr GUID EVENT_PROVIDER_ID = {0xE0DDE897, 0x547A, 0x4AB3, {0xAF, 0xA1, 0x8A, 0xB6, 0x49, 0x0F, 0x35, 0x63}};

constexpr auto EVENT_DEVICE_ATTACHED = system_event(1, EventLevel::Information, EventOpcode::Start);
constexpr auto EVENT_DEVICE_DETACHED = system_event(2, EventLevel::Information, EventOpcode::Stop);
constexpr auto EVENT_FAILED_WITH_HRESULT = system_event(3, EventLevel::Error);
constexpr auto EVENT_FAILED_WITH_NTSTATUS = system_event(4, EventLevel::Error);
constexpr auto EVENT_NO_FREE_MONITOR = system_event(5, EventLevel::Error);
constexpr auto EVENT_MONITOR_REQUESTED = system_event(6, EventLevel::Information);
constexpr auto EVENT_MONITOR_CREATED = system_event(7, EventLevel::Information);

inline EventProvider events;

// Writes one of the two failure events, with the calling function as its scope, when `status` is a failure.
inline bool check(NTSTATUS status, const EVENT_DESCRIPTOR &event, const wchar_t *call,
                  const char *scope = __builtin_FUNCTION())
{
    if (!NT_SUCCESS(status))
        events.write(event, scope, call, status);
    return NT_SUCCESS(status);
}

enum TracePoint : USHORT {
    TRACE_DRIVER_CREATE = 1,
    TRACE_DEVICE_ADD,
    TRACE_DEFER_REQUEST,
    TRACE_PLUGIN,
    TRACE_WATCHDOG,
    TRACE_RENDER_DEVICE,
    TRACE_FRAME_WAIT,
    TRACE_SWAPCHAIN_START,
};
