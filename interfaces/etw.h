// Tracing for drivers: manifest events under the kernel's names in either mode, and software trace points.
#pragma once

#include "interfaces/wdf.h"

#include <evntprov.h>

#ifndef _KERNEL_MODE
constexpr auto EtwRegister = EventRegister;
constexpr auto EtwUnregister = EventUnregister;
constexpr auto EtwEventEnabled = EventEnabled;

inline ULONG EtwWrite(REGHANDLE provider, const EVENT_DESCRIPTOR *event, const GUID *activity, ULONG count,
                      EVENT_DATA_DESCRIPTOR *fields)
{
    return EventWriteTransfer(provider, event, activity, nullptr, count, fields);
}
#endif

// The driver kit's trace preprocessor generates these.
extern "C" {
void WPP_INIT_TRACING(PDRIVER_OBJECT driver_object, const UNICODE_STRING *registry_path);
void WPP_CLEANUP(PDRIVER_OBJECT driver_object);
void WppTracePoint(USHORT id, NTSTATUS status);
}
