#include "app/telemetry/system_info.h"

#include "core/data_folder.h"
#include "core/os.h"
#include "core/process.h"
#include "core/real_path.h"
#include "core/registry.h"
#include "core/service_pipe.h"
#include "host/driver_state.h"
#include "host/gamepad/bus.h"
#include "tesqua/file.h"
#include "tesqua/system.h"
#include "tesqua/text.h"
#include "tesqua/win32.h"

#include <cstdio>

namespace {

constexpr const wchar_t *PROCESSOR_KEY = L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
constexpr const wchar_t *BIOS_KEY = L"HARDWARE\\DESCRIPTION\\System\\BIOS";
constexpr const wchar_t *VDD_UNINSTALL_KEY =
    L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\MorvekVDD";
constexpr size_t MAX_PROCESSOR_TEXT = 128;
constexpr size_t MAX_VERSION_TEXT = 256;

// By the BIOS's enclosure type.
constexpr std::pair<uint32_t, const char *> CHASSIS_NAMES[] = {
    {3, "Desktop"}, {9, "Portable"},     {10, "Notebook"},   {13, "All-in-One"},
    {30, "Tablet"}, {31, "Convertible"}, {32, "Detachable"},
};

// By DeviceState.
constexpr const char *DEVICE_STATE_TEXTS[] = {
    "Unknown", "Not installed", "OK", "Unknown problem", "Disabled", "Error", "Restart required", "Service disabled"};

std::string processor_text(const wchar_t *name)
{
    return narrow(reg_read_string(PROCESSOR_KEY, name, MAX_PROCESSOR_TEXT).value_or(L"Unknown"));
}

std::optional<uint32_t> bios_enclosure_type()
{
    DWORD type = 0, size = sizeof type;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, BIOS_KEY, L"EnclosureType", RRF_RT_REG_DWORD, nullptr, &type, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return type;
}

std::string sysinfo_computer()
{
    uint32_t enclosure = bios_enclosure_type().value_or(0);
    for (auto [type, name] : CHASSIS_NAMES)
        if (type == enclosure)
            return name;
    return format_text("Unspecified (%u)", enclosure);
}

DriverInfo describe_driver(const DriverStatus &answer, std::optional<DeviceState> state)
{
    return {answer.present, answer.major, answer.minor,
            DEVICE_STATE_TEXTS[static_cast<size_t>(state.value_or(DeviceState::NotInstalled))]};
}

// A driver that does not answer is still known by its installer's entry.
DriverInfo sysinfo_vdd()
{
    DriverInfo driver = describe_driver(vdd_driver_status(), vdd_device_state());
    if (driver.installed)
        return driver;
    if (auto version = reg_read_string(VDD_UNINSTALL_KEY, L"DisplayVersion", MAX_VERSION_TEXT)) {
        driver.installed = true;
        sscanf(narrow(*version).c_str(), "%u.%u", &driver.major, &driver.minor);
    }
    return driver;
}

// The loader runs the application from the data folder that all of this computer's users share.
bool is_shared_install()
{
    auto has_appdata = [](std::string_view folder) { return TSQ_FileExists(join_path(folder, APPDATA_FILE).c_str()); };
    const std::string program = TSQ_GetProcessPath();
    return std::string_view{path_file_name(program.c_str())} == LOADER_FILE &&
           !has_appdata(TSQ_GetPathPrefix(program.c_str())) && setup_use_program_data() &&
           has_appdata(resolve_real_path(machine_wide_folder().c_str()));
}

} // namespace

SysInfo sysinfo_collect()
{
    return {
        .os_build = os_get_version(),
        .is_server = os_is_server(),
        .cpu_name = processor_text(L"ProcessorNameString"),
        .cpu_identifier = processor_text(L"Identifier"),
        .chassis = sysinfo_computer(),
        .displays = display_info_get(),
        .vdd = sysinfo_vdd(),
        .vusb = describe_driver(vusb_driver_status(), vusb_device_state()),
        .vigem_ok = vigem_connect() != nullptr,
        .nic = nat_best_interface(),
        .shared_install = is_shared_install(),
        .user_is_system = process_is_system(),
    };
}
