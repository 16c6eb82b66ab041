#include "host/display/monitors.h"

#include "interfaces/qv_control.h"
#include "tesqua/win32.h"

#include <initguid.h>
#include <cfgmgr32.h>
#include <devpkey.h>

#include <algorithm>

// The compiler's headers lack it.
extern "C" CMAPI CONFIGRET WINAPI CM_Get_Device_Interface_PropertyW(const wchar_t *path, const DEVPROPKEY *key,
                                                                    DEVPROPTYPE *type, BYTE *buffer, ULONG *size,
                                                                    ULONG flags);

namespace {

constexpr size_t HARDWARE_IDS_MAX = 1024;

struct Monitor {
    DISPLAY_DEVICEW adapter;
    DISPLAY_DEVICEW device;
};

std::vector<Monitor> list_monitors(DWORD flags)
{
    std::vector<Monitor> monitors;
    Monitor next{{.cb = sizeof next.adapter}, {.cb = sizeof next.device}};
    for (DWORD adapter = 0; EnumDisplayDevicesW(nullptr, adapter, &next.adapter, 0); adapter++)
        for (DWORD index = 0; EnumDisplayDevicesW(next.adapter.DeviceName, index, &next.device, flags); index++)
            monitors.push_back(next);
    return monitors;
}

std::wstring instance_id(const wchar_t *interface_path)
{
    wchar_t id[MAX_DEVICE_ID_LEN + 1]{};
    ULONG size = sizeof id - sizeof *id;
    DEVPROPTYPE type;
    const CONFIGRET result = CM_Get_Device_Interface_PropertyW(interface_path, &DEVPKEY_Device_InstanceId, &type,
                                                               reinterpret_cast<BYTE *>(id), &size, 0);
    return result == CR_SUCCESS ? id : L"";
}

std::optional<std::wstring> first_hardware_id(std::wstring instance)
{
    DEVINST node;
    wchar_t ids[HARDWARE_IDS_MAX + 1]{};
    ULONG size = sizeof ids - sizeof *ids;
    if (instance.empty() || CM_Locate_DevNodeW(&node, instance.data(), CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS ||
        CM_Get_DevNode_Registry_PropertyW(node, CM_DRP_HARDWAREID, nullptr, ids, &size, 0) != CR_SUCCESS)
        return std::nullopt;
    return ids;
}

} // namespace

std::vector<QvMonitorInfo> QV_FindMonitor()
{
    std::vector<QvMonitorInfo> found;
    for (const auto &[adapter, monitor] : list_monitors(EDD_GET_DEVICE_INTERFACE_NAME)) {
        const std::wstring instance = instance_id(monitor.DeviceID);
        if (const std::optional<std::wstring> hardware_id = first_hardware_id(instance))
            found.push_back({.active = (monitor.StateFlags & DISPLAY_DEVICE_ACTIVE) != 0,
                             .primary = (monitor.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) != 0,
                             .removable = (monitor.StateFlags & DISPLAY_DEVICE_REMOVABLE) != 0,
                             .is_virtual = *hardware_id == QV_MONITOR_HARDWARE_ID,
                             .adapter_id = adapter.DeviceID,
                             .name = monitor.DeviceName,
                             .interface_path = monitor.DeviceID,
                             .instance_id = instance});
    }
    return found;
}

uint32_t count_physical_monitors()
{
    return static_cast<uint32_t>(std::ranges::count_if(
        list_monitors(0), [](const Monitor &monitor) { return !qv_is_virtual_monitor(monitor.device.DeviceID); }));
}
