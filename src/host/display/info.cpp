#include "host/display/info.h"

#include "core/registry.h"
#include "host/display/outputs.h"
#include "interfaces/qv_control.h"
#include "media/dxgi.h"
#include "tesqua/text.h"

#include <shellscalingapi.h>

#include <algorithm>

namespace {

constexpr size_t ADAPTERS_MAX = 30;

constexpr const wchar_t *VIDEO_KEY = L"SYSTEM\\CurrentControlSet\\Control\\Video";
constexpr const wchar_t *CLASS_KEY = L"SYSTEM\\CurrentControlSet\\Control\\Class";
constexpr size_t REGISTRY_TEXT_MAX = 512;

std::wstring read_text(const std::wstring &key, const wchar_t *name)
{
    return reg_read_string(key.c_str(), name, REGISTRY_TEXT_MAX).value_or(L"");
}

bool display_driver_info(const wchar_t *description, std::string &version, std::string &date)
{
    UniqueKey video;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, VIDEO_KEY, 0, KEY_READ | KEY_WOW64_64KEY, video.put()) != ERROR_SUCCESS)
        return false;

    wchar_t name[256];
    for (DWORD index = 0; RegEnumKeyW(video, index, name, std::size(name)) == ERROR_SUCCESS; index++) {
        const std::wstring device_key = std::wstring{VIDEO_KEY} + L"\\" + name + L"\\Video";
        const std::wstring driver = read_text(device_key, L"Driver");
        if (driver.empty() || read_text(device_key, L"DeviceDesc").find(description) == std::wstring::npos)
            continue;

        const std::wstring driver_key = std::wstring{CLASS_KEY} + L"\\" + driver;
        version = narrow(read_text(driver_key, L"DriverVersion"));
        date = narrow(read_text(driver_key, L"DriverDate"));
        if (!version.empty() || !date.empty())
            return true;
    }
    return false;
}

// Windows 7 has no such query.
float monitor_scale(HMONITOR monitor)
{
    const UniqueModule shcore = load_system_library(L"shcore.dll");
    decltype(GetScaleFactorForMonitor) *get_scale = nullptr;
    DEVICE_SCALE_FACTOR percent{};
    const bool known = monitor && shcore && resolve(shcore, "GetScaleFactorForMonitor", get_scale) &&
                       SUCCEEDED(get_scale(monitor, &percent)) && percent != 0;
    return known ? static_cast<float>(percent) / 100 : 1.0f;
}

DisplayMonitorInfo display_monitor_info(HMONITOR handle, const wchar_t *device)
{
    const std::optional<DISPLAY_DEVICEW> monitor = attached_monitor(device);
    if (!monitor)
        return {.name = narrow(device)};

    DisplayMonitorInfo info{.name = narrow(monitor->DeviceString),
                            .scale = monitor_scale(handle),
                            .is_virtual = qv_is_virtual_monitor(monitor->DeviceID)};

    DEVMODEW mode{.dmSize = sizeof(DEVMODEW)};
    if (EnumDisplaySettingsW(device, ENUM_CURRENT_SETTINGS, &mode)) {
        info.width = mode.dmPelsWidth;
        info.height = mode.dmPelsHeight;
        info.x = mode.dmPosition.x;
        info.y = mode.dmPosition.y;
        info.refresh = mode.dmDisplayFrequency;
    }

    for (DWORD index = 0; EnumDisplaySettingsW(device, index, &mode); index++) {
        info.max_width = std::max<uint32_t>(info.max_width, mode.dmPelsWidth);
        info.max_height = std::max<uint32_t>(info.max_height, mode.dmPelsHeight);
    }
    return info;
}

DisplayAdapterInfo describe_adapter(IDXGIAdapter1 *adapter, size_t monitors_max)
{
    DisplayAdapterInfo info;

    DXGI_ADAPTER_DESC1 desc;
    if (SUCCEEDED(adapter->GetDesc1(&desc))) {
        info.name = narrow(desc.Description);
        info.vendor = format_text("%04x", desc.VendorId).substr(0, 4);
        info.device = format_text("%04x", desc.DeviceId).substr(0, 4);
        display_driver_info(desc.Description, info.driver_version, info.driver_date);
    }

    for (const ComPtr<IDXGIOutput> &output : dxgi_outputs(adapter)) {
        DXGI_OUTPUT_DESC output_desc;
        if (info.monitors.size() < monitors_max && SUCCEEDED(output->GetDesc(&output_desc)))
            info.monitors.push_back(display_monitor_info(output_desc.Monitor, output_desc.DeviceName));
    }
    return info;
}

bool same_model(const DisplayAdapterInfo &a, const DisplayAdapterInfo &b)
{
    return a.device == b.device && a.vendor == b.vendor && TSQ_Strcasecmp(a.name.c_str(), b.name.c_str()) == 0;
}

} // namespace

std::vector<DisplayAdapterInfo> display_info_get()
{
    std::vector<DisplayAdapterInfo> listed;
    size_t monitors_left = DISPLAY_OUTPUTS_MAX;

    for (const ComPtr<IDXGIAdapter1> &adapter : dxgi_adapters()) {
        if (listed.size() == ADAPTERS_MAX || monitors_left == 0)
            break;

        DisplayAdapterInfo info = describe_adapter(adapter, monitors_left);
        monitors_left -= info.monitors.size();

        const bool known = std::ranges::any_of(listed, [&](const auto &other) { return same_model(info, other); });
        if (!info.monitors.empty() || (!info.driver_date.empty() && !known))
            listed.push_back(std::move(info));
    }
    return listed;
}
