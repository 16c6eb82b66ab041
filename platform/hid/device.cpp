#include "hid/device.h"

#include <cwchar>
#include <memory>
#include <unordered_map>

struct HidContext {
    HidDeviceFunc arrived;
    HidDeviceFunc removed;
    HidReportFunc report;
    void *opaque;
    uint32_t next_id;
    std::unordered_map<HANDLE, std::unique_ptr<HidDevice>> devices;
};

namespace {

constexpr uint32_t FIRST_ID = 32;
constexpr USAGE USAGE_MULTI_AXIS_CONTROLLER = 8;

HidPort port_of(HidDevice *device)
{
    return {
        device,
        [](void *self, Bytes report) { tsq_hid_device_write(*static_cast<HidDevice *>(self), report); },
        [](void *self, MutableBytes buffer) { return tsq_hid_device_feature(*static_cast<HidDevice *>(self), buffer); },
        [](void *self, Bytes report, TSQ_ControllerEvent &state) {
            return tsq_hid_default_state(*static_cast<HidDevice *>(self), report, state);
        },
    };
}

// For the items that the system first measures and then copies.
template <typename Buffer>
bool read_device_item(HANDLE handle, UINT item, Buffer &buffer)
{
    UINT size = 0;
    if (GetRawInputDeviceInfoW(handle, item, nullptr, &size) != 0)
        return false;
    buffer.resize(size);
    return static_cast<int>(GetRawInputDeviceInfoW(handle, item, buffer.data(), &size)) > 0;
}

bool parser_ok(NTSTATUS status, const char *call)
{
    if (status != HIDP_STATUS_SUCCESS)
        TSQ_Log("hid_device_create", "'%s' failed with NTSTATUS 0x%X", call, static_cast<unsigned>(status));
    return status == HIDP_STATUS_SUCCESS;
}

// The parser calls it an error to ask for the capabilities of a device that has none of that kind.
bool read_capabilities(HidDevice &device)
{
    HIDP_CAPS caps{};
    if (!parser_ok(HidP_GetCaps(device.preparsed(), &caps), "HidP_GetCaps"))
        return false;
    device.pad.input_report_length = caps.InputReportByteLength;

    USHORT buttons = caps.NumberInputButtonCaps;
    device.button_caps.resize(buttons);
    if (buttons && !parser_ok(HidP_GetButtonCaps(HidP_Input, device.button_caps.data(), &buttons, device.preparsed()),
                              "HidP_GetButtonCaps"))
        return false;

    USHORT values = caps.NumberInputValueCaps;
    device.value_caps.resize(values);
    return !values || parser_ok(HidP_GetValueCaps(HidP_Input, device.value_caps.data(), &values, device.preparsed()),
                                "HidP_GetValueCaps");
}

std::unique_ptr<HidDevice> hid_device_create(HANDLE handle)
{
    auto device = std::make_unique<HidDevice>();
    RID_DEVICE_INFO info{};
    UINT info_size = info.cbSize = sizeof info;
    if (!read_device_item(handle, RIDI_PREPARSEDDATA, device->preparsed_data) ||
        static_cast<int>(GetRawInputDeviceInfoW(handle, RIDI_DEVICEINFO, &info, &info_size)) <= 0 ||
        !read_device_item(handle, RIDI_DEVICENAME, device->path)) {
        log_last_error("GetRawInputDeviceInfo");
        return nullptr;
    }
    if (!read_capabilities(*device))
        return nullptr;

    device->path.resize(std::wcslen(device->path.c_str()));
    device->xinput_class = device->path.find(L"IG_") != std::wstring::npos;
    device->pad.vendor_id = static_cast<uint16_t>(info.hid.dwVendorId);
    device->pad.product_id = static_cast<uint16_t>(info.hid.dwProductId);
    device->pad.port = port_of(device.get());
    return device;
}

void add_device(HidContext &context, HANDLE handle)
{
    std::unique_ptr<HidDevice> created = hid_device_create(handle);
    if (!created)
        return;
    HidDevice &device = *(context.devices[handle] = std::move(created));
    device.pad.id = context.next_id++;
    if (!device.xinput_class)
        context.arrived(device, context.opaque);
}

// The callback can still find the device by its id.
void remove_device(HidContext &context, HANDLE handle)
{
    const auto entry = context.devices.find(handle);
    if (entry != context.devices.end() && !entry->second->xinput_class)
        context.removed(*entry->second, context.opaque);
    context.devices.erase(handle);
}

} // namespace

HidContext *tsq_hid_create(HidDeviceFunc arrived, HidDeviceFunc removed, HidReportFunc report, void *opaque)
{
    return new HidContext{arrived, removed, report, opaque, FIRST_ID, {}};
}

void tsq_hid_destroy(HidContext **context)
{
    delete std::exchange(*context, nullptr);
}

void tsq_hid_win32_listen(HWND hwnd)
{
    constexpr DWORD FLAGS = RIDEV_INPUTSINK | RIDEV_DEVNOTIFY;
    const RAWINPUTDEVICE kinds[] = {
        {HID_USAGE_PAGE_GENERIC, HID_USAGE_GENERIC_JOYSTICK, FLAGS, hwnd},
        {HID_USAGE_PAGE_GENERIC, HID_USAGE_GENERIC_GAMEPAD, FLAGS, hwnd},
        {HID_USAGE_PAGE_GENERIC, USAGE_MULTI_AXIS_CONTROLLER, FLAGS, hwnd},
    };
    if (!RegisterRawInputDevices(kinds, std::size(kinds), sizeof kinds[0]))
        log_last_error("RegisterRawInputDevices");
}

void tsq_hid_device_change(HidContext *context, WPARAM kind, HANDLE handle)
{
    if (kind == GIDC_ARRIVAL)
        add_device(*context, handle);
    else if (kind == GIDC_REMOVAL)
        remove_device(*context, handle);
}

void tsq_hid_report(HidContext *context, HANDLE handle, Bytes report)
{
    const auto entry = context->devices.find(handle);
    if (entry != context->devices.end() && !entry->second->xinput_class)
        context->report(*entry->second, report, context->opaque);
}

HidDevice *tsq_hid_get_device(HidContext *context, uint32_t id)
{
    for (const auto &[handle, device] : context->devices) {
        if (device->pad.id == id)
            return device.get();
    }
    return nullptr;
}
