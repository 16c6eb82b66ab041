// The application's dealings with the service control manager.
#pragma once

#include "tesqua/win32.h"

// Takes the service to SERVICE_STOPPED or SERVICE_RUNNING, and waits up to twenty seconds for it to get there.
bool supdater_control_service(DWORD target);

// The service's process, when it is running and is the installed program with our signature.
UniqueHandle supdater_find_service_process();
