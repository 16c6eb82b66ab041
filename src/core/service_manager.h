// What Windows' service manager knows of the service. Needs neither the settings nor the log.
#pragma once

#include "tesqua/win32.h"

#include <optional>

using ServiceHandle = Unique<SC_HANDLE, CloseServiceHandle>;

// Empty when the service is not installed, or the access is denied.
ServiceHandle service_open(DWORD manager_access, DWORD access);

std::optional<SERVICE_STATUS_PROCESS> service_query_status(SC_HANDLE service);

// None unless the service is running. Any user who is logged on may ask.
std::optional<DWORD> service_process_id();
