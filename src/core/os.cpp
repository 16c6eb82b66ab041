#include "core/os.h"

#include "tesqua/system.h"
#include "tesqua/text.h"
#include "tesqua/win32.h"

#include <cfgmgr32.h>
#include <setupapi.h>
#include <versionhelpers.h>

#include <vector>

namespace {

bool has_hardware_id(HDEVINFO devices, SP_DEVINFO_DATA &device, const std::wstring &wanted)
{
    DWORD size = 0;
    SetupDiGetDeviceRegistryPropertyW(devices, &device, SPDRP_HARDWAREID, nullptr, nullptr, 0, &size);

    // Two spare terminators end the list, whatever was stored.
    std::vector<wchar_t> ids(size / sizeof(wchar_t) + 3);
    DWORD type = REG_NONE;
    if (!SetupDiGetDeviceRegistryPropertyW(devices, &device, SPDRP_HARDWAREID, &type,
                                           reinterpret_cast<BYTE *>(ids.data()), size, nullptr) ||
        (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ))
        return false;

    for (const wchar_t *id = ids.data(); *id; id += wcslen(id) + 1)
        if (id == wanted)
            return true;
    return false;
}

DeviceState state_of(ULONG status, ULONG problem)
{
    constexpr ULONG RUNNING = DN_DRIVER_LOADED | DN_STARTED;
    if ((status & RUNNING) == RUNNING)
        return DeviceState::Running;
    if (!(status & DN_HAS_PROBLEM))
        return DeviceState::NotStarted;

    switch (problem) {
    case CM_PROB_DISABLED:
    case CM_PROB_HARDWARE_DISABLED:
        return DeviceState::Disabled;
    case CM_PROB_FAILED_POST_START:
        return DeviceState::Failed;
    case CM_PROB_NEED_RESTART:
        return DeviceState::RestartRequired;
    case CM_PROB_DISABLED_SERVICE:
        return DeviceState::ServiceDisabled;
    default:
        return DeviceState::Problem;
    }
}

} // namespace

bool os_is_win8_or_later()
{
    return IsWindows8OrGreater();
}

bool os_is_server()
{
    return IsWindowsServer();
}

uint32_t os_get_version()
{
    return TSQ_GetPlatformBuild();
}

bool device_get_state(const GUID &setup_class, const char *hardware_id, DeviceState &state)
{
    state = DeviceState::NotInstalled;
    const HDEVINFO list = SetupDiGetClassDevsW(&setup_class, nullptr, nullptr, DIGCF_PRESENT);
    if (list == INVALID_HANDLE_VALUE)
        return false;
    const Unique<HDEVINFO, SetupDiDestroyDeviceInfoList> devices{list};

    const std::wstring wanted = widen(hardware_id);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); index++) {
        if (!has_hardware_id(devices, device, wanted))
            continue;
        ULONG status = 0;
        ULONG problem = 0;
        if (CM_Get_DevNode_Status(&status, &problem, device.DevInst, 0) != CR_SUCCESS)
            return false;
        state = state_of(status, problem);
        return true;
    }
    return false;
}
