// Small questions to Windows about its version and its devices.
#pragma once

#include <cstdint>

struct _GUID;

bool os_is_win8_or_later();
bool os_is_server();

// The build number; 0 when it is not known.
uint32_t os_get_version();

enum class DeviceState : uint32_t {
    NotStarted = 0,
    NotInstalled = 1,
    Running = 2,
    Problem = 3,
    Disabled = 4,
    Failed = 5,
    RestartRequired = 6,
    ServiceDisabled = 7,
};

// The state of the first present device of the setup class that has the hardware id. False, with NotInstalled, when
// there is none or its state cannot be read.
bool device_get_state(const _GUID &setup_class, const char *hardware_id, DeviceState &state);
