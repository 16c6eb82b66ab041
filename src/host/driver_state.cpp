#include "host/driver_state.h"

#include "host/display/qv_client.h"
#include "host/vusb/vusb.h"
#include "tesqua/text.h"
#include "tesqua/win32.h"

#include <devguid.h>

namespace {

std::optional<DeviceState> find_state(const GUID &setup_class, const char *hardware_id)
{
    DeviceState state;
    return device_get_state(setup_class, hardware_id, state) ? std::optional{state} : std::nullopt;
}

std::string describe(const std::string &driver, std::optional<DeviceState> state, const std::string &version)
{
    switch (state.value_or(DeviceState::NotInstalled)) {
    case DeviceState::Running:
        return "Driver v" + version + " installed.";
    case DeviceState::NotInstalled:
        return driver + " is not installed.";
    case DeviceState::Disabled:
    case DeviceState::ServiceDisabled:
        return driver + " is disabled.";
    case DeviceState::Failed:
        return driver + " is in an Error state.";
    case DeviceState::RestartRequired:
        return driver + " requires a restart.";
    default:
        return driver + " is in an Unknown state.";
    }
}

} // namespace

std::optional<DeviceState> vdd_device_state()
{
    return find_state(GUID_DEVCLASS_DISPLAY, "Root\\Morvek\\VDA");
}

std::optional<DeviceState> vusb_device_state()
{
    return find_state(GUID_DEVCLASS_USB, "Root\\Morvek\\VUSBA");
}

DriverStatus vdd_driver_status()
{
    uint32_t version = 0;
    DriverStatus status{.present = QV_GetVersion(version), .major = HIWORD(version), .minor = LOWORD(version)};
    status.text =
        describe("The Virtual Display Driver", vdd_device_state(), format_text("%u.%u", status.major, status.minor));
    return status;
}

DriverStatus vusb_driver_status()
{
    DriverStatus status;
    status.present = VirtualUsbControllerGetVersion(status.major, status.minor);
    status.text =
        describe("The Virtual USB Driver", vusb_device_state(), format_text("0.%u.%u.0", status.major, status.minor));
    return status;
}
