// What Windows makes of the driver's monitors: an adapter after the real ones in the list of display devices, their
// device nodes, and the display configuration. The X screen stands for the physical monitor, and is not affected.

#include "umdf.h"

#include <cfgmgr32.h>

#include <mutex>

std::atomic<bool> headless;

namespace {

constexpr LUID PHYSICAL_ADAPTER = {0x1001, 0};
constexpr LUID VIRTUAL_ADAPTER = {0x2002, 3};
constexpr UINT PHYSICAL_TARGET = 0x1100;
constexpr UINT FIRST_VIRTUAL_TARGET = 256;
constexpr std::wstring_view ADAPTER_NAME = L"\\\\.\\DISPLAY99";
constexpr std::wstring_view INTERFACE_PREFIX = L"\\\\?\\DISPLAY#RIG#";
constexpr std::wstring_view INSTANCE_PREFIX = L"DISPLAY\\RIG\\";
constexpr DEVINST FIRST_NODE = 0x7000;

struct Monitor {
    std::wstring hardware_id;
    bool active;
};

auto &lock = *new std::mutex;
auto &monitors = *new std::map<UINT, Monitor>;
bool physical_active = true;

using InterfaceProperty = CONFIGRET WINAPI(const wchar_t *, const DEVPROPKEY *, DEVPROPTYPE *, BYTE *, ULONG *, ULONG);
InterfaceProperty *real_interface_property;
decltype(&CM_Locate_DevNodeW) real_locate;
decltype(&CM_Get_DevNode_Registry_PropertyW) real_node_property;
decltype(&EnumDisplayDevicesW) real_enumerate;
decltype(&QueryDisplayConfig) real_query;
decltype(&DisplayConfigGetDeviceInfo) real_device_info;

bool operator==(LUID a, LUID b)
{
    return a.LowPart == b.LowPart && a.HighPart == b.HighPart;
}

void report_desktop()
{
    std::string active = physical_active && !headless ? " physical" : "";
    for (const auto &[index, monitor] : monitors)
        if (monitor.active)
            active += " " + std::to_string(index);
    report("desktop on%s", active.c_str());
}

BOOL WINAPI enumerate(const wchar_t *adapter, DWORD index, DISPLAY_DEVICEW *out, DWORD flags)
{
    if (!adapter) {
        if (real_enumerate(nullptr, index, out, flags))
            return TRUE;
        if (!real_enumerate(nullptr, index - 1, out, flags))
            return FALSE;
        *out = {.cb = out->cb};
        wcscpy(out->DeviceName, ADAPTER_NAME.data());
        return TRUE;
    }
    if (adapter != ADAPTER_NAME)
        return !headless && real_enumerate(adapter, index, out, flags);

    std::lock_guard guard{lock};
    if (index >= monitors.size())
        return FALSE;
    const auto &[connector, monitor] = *std::next(monitors.begin(), index);
    const std::wstring id =
        flags & EDD_GET_DEVICE_INTERFACE_NAME ? std::wstring{INTERFACE_PREFIX} : monitor.hardware_id + L"\\";
    *out = {.cb = out->cb, .StateFlags = monitor.active ? DWORD{DISPLAY_DEVICE_ACTIVE} : 0};
    wcscpy(out->DeviceID, (id + std::to_wstring(connector)).c_str());
    return TRUE;
}

CONFIGRET give_text(const std::wstring &text, void *buffer, ULONG *size)
{
    const auto needed = static_cast<ULONG>((text.size() + 1) * sizeof(wchar_t));
    if (std::exchange(*size, needed) < needed)
        return CR_BUFFER_SMALL;
    memcpy(buffer, text.c_str(), needed);
    return CR_SUCCESS;
}

CONFIGRET WINAPI interface_property(const wchar_t *path, const DEVPROPKEY *key, DEVPROPTYPE *type, BYTE *buffer,
                                    ULONG *size, ULONG flags)
{
    if (!std::wstring_view{path}.starts_with(INTERFACE_PREFIX))
        return real_interface_property(path, key, type, buffer, size, flags);
    *type = DEVPROP_TYPE_STRING;
    return give_text(std::wstring{INSTANCE_PREFIX} + (path + INTERFACE_PREFIX.size()), buffer, size);
}

CONFIGRET WINAPI locate(DEVINST *node, wchar_t *instance, ULONG flags)
{
    if (!instance || !std::wstring_view{instance}.starts_with(INSTANCE_PREFIX))
        return real_locate(node, instance, flags);
    *node = FIRST_NODE + _wtoi(instance + INSTANCE_PREFIX.size());
    return CR_SUCCESS;
}

CONFIGRET WINAPI node_property(DEVINST node, ULONG property, ULONG *type, void *buffer, ULONG *size, ULONG flags)
{
    std::lock_guard guard{lock};
    if (property != CM_DRP_HARDWAREID || !monitors.contains(node - FIRST_NODE))
        return real_node_property(node, property, type, buffer, size, flags);
    return give_text(monitors[node - FIRST_NODE].hardware_id + L'\0', buffer, size);
}

LONG WINAPI query(UINT32 flags, UINT32 *path_count, DISPLAYCONFIG_PATH_INFO *paths, UINT32 *mode_count,
                  DISPLAYCONFIG_MODE_INFO *modes, DISPLAYCONFIG_TOPOLOGY_ID *topology)
{
    if (flags != QDC_DATABASE_CURRENT)
        return real_query(flags, path_count, paths, mode_count, modes, topology);
    if (!topology || *path_count <= monitors.size())
        return ERROR_INVALID_PARAMETER;

    std::lock_guard guard{lock};
    *path_count = *mode_count = 0;
    if (physical_active && !headless)
        paths[(*path_count)++] = {.targetInfo = {PHYSICAL_ADAPTER, PHYSICAL_TARGET}};
    for (const auto &[index, monitor] : monitors)
        if (monitor.active)
            paths[(*path_count)++] = {.targetInfo = {VIRTUAL_ADAPTER, FIRST_VIRTUAL_TARGET + index}};
    return ERROR_SUCCESS;
}

LONG WINAPI device_info(DISPLAYCONFIG_DEVICE_INFO_HEADER *header)
{
    if (header->type != DISPLAYCONFIG_DEVICE_INFO_GET_ADAPTER_NAME)
        return real_device_info(header);

    std::wstring instance = header->adapterId == VIRTUAL_ADAPTER ? DEVICE_INSTANCE : L"pci#ven_1234&dev_1111";
    CharUpperW(instance.data());
    wcscpy(reinterpret_cast<DISPLAYCONFIG_ADAPTER_NAME *>(header)->adapterDevicePath,
           (L"\\\\?\\" + instance + L"#{5b45201d-f2f2-4f3b-85bb-30ff1f953599}").c_str());
    return ERROR_SUCCESS;
}

LONG apply_supplied(std::span<const DISPLAYCONFIG_PATH_INFO> paths)
{
    if (LONG error = injected_failure())
        return error;

    std::lock_guard guard{lock};
    std::map<UINT, Monitor> wanted = monitors;
    for (auto &[index, monitor] : wanted)
        monitor.active = false;
    for (const auto &[source, target, flags] : paths) {
        if (source.adapterId != VIRTUAL_ADAPTER || target.adapterId != VIRTUAL_ADAPTER ||
            source.modeInfoIdx != DISPLAYCONFIG_PATH_MODE_IDX_INVALID ||
            target.modeInfoIdx != DISPLAYCONFIG_PATH_MODE_IDX_INVALID ||
            !wanted.contains(target.id - FIRST_VIRTUAL_TARGET))
            return ERROR_INVALID_PARAMETER;
        wanted[target.id - FIRST_VIRTUAL_TARGET].active = flags & DISPLAYCONFIG_PATH_ACTIVE;
    }

    monitors = wanted;
    physical_active = false;
    report_desktop();
    return ERROR_SUCCESS;
}

LONG WINAPI set_config(UINT32 path_count, DISPLAYCONFIG_PATH_INFO *paths, UINT32, DISPLAYCONFIG_MODE_INFO *,
                       UINT32 flags)
{
    if (flags == (SDC_APPLY | SDC_USE_SUPPLIED_DISPLAY_CONFIG | SDC_SAVE_TO_DATABASE))
        return apply_supplied({paths, path_count});
    if (paths || !(flags & SDC_TOPOLOGY_EXTEND))
        contract_broken("a display configuration with flags 0x%X", flags);

    // One monitor cannot be extended.
    if (headless && monitors.size() < 2)
        return ERROR_GEN_FAILURE;
    if (flags & SDC_APPLY)
        desktop_extend();
    return ERROR_SUCCESS;
}

} // namespace

void desktop_install()
{
    real_enumerate = hook_export(L"user32.dll", "EnumDisplayDevicesW", enumerate);
    real_query = hook_export(L"user32.dll", "QueryDisplayConfig", query);
    real_device_info = hook_export(L"user32.dll", "DisplayConfigGetDeviceInfo", device_info);
    hook_export(L"user32.dll", "SetDisplayConfig", set_config);
    real_interface_property = hook_export(L"cfgmgr32.dll", "CM_Get_Device_Interface_PropertyW", interface_property);
    real_locate = hook_export(L"cfgmgr32.dll", "CM_Locate_DevNodeW", locate);
    real_node_property = hook_export(L"cfgmgr32.dll", "CM_Get_DevNode_Registry_PropertyW", node_property);
}

// The hardware id is the EDID's manufacturer, three letters of five bits, and its product code.
void desktop_plug(UINT index, const uint8_t *edid)
{
    ByteReader in{{edid + 8, 4}};
    const int maker = in.u16be();
    wchar_t id[32];
    swprintf(id, std::size(id), L"MONITOR\\%c%c%c%04X", '@' + (maker >> 10), '@' + (maker >> 5 & 31),
             '@' + (maker & 31), in.u16le());

    std::lock_guard guard{lock};
    monitors[index] = {id, headless};
}

void desktop_unplug(UINT index)
{
    std::lock_guard guard{lock};
    monitors.erase(index);
    physical_active |= monitors.empty();
    report_desktop();
}

void desktop_extend()
{
    std::lock_guard guard{lock};
    physical_active = true;
    for (auto &[index, monitor] : monitors)
        monitor.active = true;
    report_desktop();
}
