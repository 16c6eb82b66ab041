// Finding the driver, and a device's way onto the bus and off it.

#include "core/log.h"
#include "host/vusb/request.h"
#include "tesqua/crypto.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>

namespace {

constexpr GUID GUID_DEVINTERFACE_VUSB = {0x25EFC209, 0x91FE, 0x4460, {0xA4, 0xB7, 0x6A, 0x9E, 0x31, 0xC0, 0xD0, 0xF1}};

constexpr wchar_t CONTROL_EVENT[] = L"Global\\QxvudhcControlEndpointRequestAvailableNotification";
constexpr wchar_t OUT_ENDPOINT_EVENT[] = L"Global\\QxvudhcOutEndpointRequestAvailableNotification";
constexpr size_t EVENT_NAME_MAX = 96;

constexpr uint8_t ENDPOINT_IN = 0x80;
constexpr uint16_t LANGUAGE_US_ENGLISH = 0x0409;
constexpr size_t STRING_FIELD_SIZE = 252;
constexpr size_t DEVICE_DESCRIPTOR_SIZE = 18;
constexpr size_t DESCRIPTOR_MANUFACTURER_INDEX = 14;
constexpr size_t DESCRIPTOR_PRODUCT_INDEX = 15;

struct Driver {
    UniqueFile handle;
    uint32_t major = 0;
    uint32_t minor = 0;
};

VusbStatus open_driver(const std::wstring &path, uint32_t api_version, Driver &driver)
{
    UniqueFile handle = device_open(path);
    if (!handle)
        return VusbStatus::OpenFailed;

    VusbRequest request;
    request.zeros(8);
    std::optional<ByteReader> answer = request.exchange(handle, IOCTL_VUSB_GET_VERSION);
    const uint32_t minor = answer ? answer->u32le() : 0;
    const uint32_t major = answer ? answer->u32le() : 0;
    if (major < api_version)
        return VusbStatus::DriverTooOld;

    driver = {std::move(handle), major, minor};
    return VusbStatus::Success;
}

VusbStatus find_and_open_driver(uint32_t api_version, Driver &driver)
{
    if (api_version == 0)
        return VusbStatus::InvalidArgument;

    VusbStatus status = VusbStatus::NoDriver;
    for (const std::wstring &path : device_interface_paths(GUID_DEVINTERFACE_VUSB))
        if (vusb_succeeded(status = open_driver(path, api_version, driver)))
            break;
    return status;
}

VusbStatus attach_driver(VusbDevice &device)
{
    Driver driver;
    const VusbStatus status = find_and_open_driver(VUSB_API_VERSION, driver);
    if (!vusb_succeeded(status))
        vusb_log(device, "find_and_open_driver failed with 0x%X", vusb_code(status));
    device.driver = std::move(driver.handle);
    device.closing = false;
    return status;
}

// The event may exist already, and may have been left set for an earlier device on the port.
UniqueHandle make_event(const wchar_t *name, bool manual_reset)
{
    UniqueHandle event{CreateEventW(nullptr, manual_reset, FALSE, name)};
    if (event)
        ResetEvent(event);
    return event;
}

VusbStatus make_control_event(VusbDevice &device)
{
    wchar_t name[EVENT_NAME_MAX];
    swprintf(name, std::size(name), L"%ls%04X", CONTROL_EVENT, device.index);
    device.control_event = make_event(name, true);
    if (device.control_event)
        return VusbStatus::Success;

    vusb_log(device, "Failed to allocate ControlWaitEvent");
    return VusbStatus::RequestFailed;
}

VusbStatus make_endpoint_events(VusbDevice &device, Bytes addresses, bool manual_reset)
{
    for (uint8_t address : addresses) {
        if (address & ENDPOINT_IN)
            continue;

        wchar_t name[EVENT_NAME_MAX];
        swprintf(name, std::size(name), L"%ls%04X%02X", OUT_ENDPOINT_EVENT, device.index, address);
        UniqueHandle event = make_event(name, manual_reset);
        if (!event) {
            vusb_log(device, "Event %d creation failed", static_cast<int>(device.out_endpoints.size()));
            return VusbStatus::RequestFailed;
        }
        device.out_endpoints.push_back({address, std::move(event)});
    }
    return VusbStatus::Success;
}

bool string_fits(std::u16string_view text)
{
    return (text.size() + 1) * sizeof(char16_t) <= STRING_FIELD_SIZE;
}

void write_string(ByteWriter &out, std::u16string_view text, uint8_t index)
{
    for (char16_t unit : text)
        out.u16le(unit);
    out.zeros(STRING_FIELD_SIZE - text.size() * sizeof(char16_t));
    out.u16le(static_cast<uint16_t>((text.size() + 1) * sizeof(char16_t)));
    out.u8(index);
}

void write_identity(ByteWriter &out, const VusbIdentity &identity)
{
    constexpr uint8_t LANGUAGES[] = {0x04, 0x03, LANGUAGE_US_ENGLISH & 0xFF, LANGUAGE_US_ENGLISH >> 8};

    out.u32le(static_cast<uint32_t>(identity.speed));
    out.u32le(0);
    out.bytes(identity.device_descriptor);
    out.u16le(LANGUAGE_US_ENGLISH);
    out.bytes(LANGUAGES);
    out.u8(0);
    out.u16le(sizeof LANGUAGES);
    out.u8(0);
    write_string(out, identity.manufacturer, identity.device_descriptor[DESCRIPTOR_MANUFACTURER_INDEX]);
    write_string(out, identity.product, identity.device_descriptor[DESCRIPTOR_PRODUCT_INDEX]);
    out.u16le(static_cast<uint16_t>(identity.configuration_descriptor.size()));
    out.bytes(identity.configuration_descriptor);
}

VusbStatus send_endpoint_list(VusbDevice &device, VusbIoctl code, Bytes list, const char *what)
{
    if (list.empty() || list.size() > UINT8_MAX)
        return VusbStatus::InvalidArgument;

    VusbRequest request{device.index};
    request.u8(static_cast<uint8_t>(list.size()));
    request.bytes(list);
    return request.send(device.driver, code) ? VusbStatus::Success : vusb_failure(device, what);
}

// Given no room, the driver only says how many there are.
bool query_endpoints(VusbDevice &device, std::vector<uint8_t> &addresses)
{
    VusbRequest request{device.index};
    request.u8(static_cast<uint8_t>(addresses.size()));
    request.zeros(addresses.size());
    std::optional<ByteReader> answer = request.exchange(device.driver, IOCTL_VUSB_DEVICE_ENDPOINTS);
    if (!answer)
        return false;

    answer->u32le();
    const bool counting = addresses.empty();
    addresses.resize(answer->u8());
    if (!counting)
        answer->copy_to(addresses);
    return answer->ok();
}

// A thread that is stuck in a request of a driver that has stopped answering is freed by giving its requests up.
void stop_threads(VusbDevice &device)
{
    constexpr DWORD THREADS_END_MS = 5'000;

    device.closing = true;
    if (device.control_event)
        SetEvent(device.control_event);
    for (const VusbDevice::OutEndpoint &endpoint : device.out_endpoints)
        SetEvent(endpoint.event);

    std::vector<HANDLE> running;
    for (const VusbThread *thread : {&device.control_thread, &device.interrupt_thread})
        if (thread->thread.joinable())
            running.push_back(thread->ended);
    if (!running.empty()) {
        vusb_log(device, "Awaiting control request thread termination");
        if (WaitForMultipleObjects(static_cast<DWORD>(running.size()), running.data(), TRUE, THREADS_END_MS) !=
            WAIT_OBJECT_0) {
            vusb_log(device, "The device's threads are slow to end; giving up its requests");
            CancelIoEx(device.driver, nullptr);
        }
    }
    device.interrupt_thread.thread.join();
    device.control_thread.thread.join();
}

} // namespace

void vusb_log(const VusbDevice &device, const char *format, ...)
{
    const DWORD error = GetLastError();
    char text[LOG_LINE_SIZE];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);

    app_log(LOG_TRACE, "[0x%p] %s", static_cast<const void *>(&device), text);
    SetLastError(error);
}

VusbStatus vusb_failure(VusbDevice &device, const char *what)
{
    const uint32_t error = GetLastError();
    if (device.logged_error.exchange(error) != error)
        vusb_log(device, "%s failed with 0x%X (win32: 0x%X)", what, vusb_code(VusbStatus::RequestFailed), error);
    return VusbStatus::RequestFailed;
}

bool IsCompatibleVirtualUsbControllerPresent(uint32_t api_version)
{
    Driver driver;
    return vusb_succeeded(find_and_open_driver(api_version, driver));
}

bool VirtualUsbControllerGetVersion(uint32_t &major, uint32_t &minor)
{
    Driver driver;
    if (!vusb_succeeded(find_and_open_driver(VUSB_API_VERSION, driver)))
        return false;

    major = driver.major;
    minor = driver.minor;
    return true;
}

VusbStatus VirtualUsbDevicePersistedSlotsRetrieve(VusbPersistedSlots &slots)
{
    constexpr size_t BEFORE_KINDS = 28;

    slots = {};
    Driver driver;
    if (VusbStatus status = find_and_open_driver(VUSB_API_VERSION, driver); !vusb_succeeded(status))
        return status;

    VusbRequest request;
    request.zeros(sizeof(uint32_t) + BEFORE_KINDS + sizeof slots);
    std::optional<ByteReader> answer = request.exchange(driver.handle, IOCTL_VUSB_PERSISTED_SLOTS);
    if (!answer)
        return VusbStatus::RequestFailed;

    const uint32_t mask = answer->u32le();
    answer->skip(BEFORE_KINDS);
    for (uint32_t port = 1; port <= VUSB_PORTS; port++)
        if (VusbDeviceKind kind{answer->u32le()}; mask >> port & 1)
            slots[port - 1] = kind;
    return VusbStatus::Success;
}

VusbStatus VirtualUsbDevicePersistedSlotClear(uint32_t port)
{
    if (port == 0)
        return VusbStatus::InvalidArgument;

    Driver driver;
    if (VusbStatus status = find_and_open_driver(VUSB_API_VERSION, driver); !vusb_succeeded(status))
        return status;
    return VusbRequest{port}.send(driver.handle, IOCTL_VUSB_PERSISTED_SLOT_CLEAR) ? VusbStatus::Success
                                                                                  : VusbStatus::RequestFailed;
}

VusbStatus VirtualUsbDeviceCreate(const VusbIdentity &identity, VusbDevice &device)
{
    if (identity.device_descriptor.size() != DEVICE_DESCRIPTOR_SIZE || !string_fits(identity.manufacturer) ||
        !string_fits(identity.product))
        return VusbStatus::InvalidArgument;
    if (VusbStatus status = attach_driver(device); !vusb_succeeded(status))
        return status;

    VusbRequest request{0};
    write_identity(request, identity);
    std::optional<ByteReader> answer = request.exchange(device.driver, IOCTL_VUSB_DEVICE_CREATE);
    device.index = answer ? answer->u32le() : 0;

    const VusbStatus status =
        answer && answer->ok() ? make_control_event(device) : vusb_failure(device, "Device creation");
    if (vusb_succeeded(status))
        vusb_log(device, "Device created successfully");
    else
        VirtualUsbDeviceClose(device);
    return status;
}

VusbStatus VirtualUsbDeviceOpenByPortNumber(uint32_t port, VusbDevice &device)
{
    if (VusbStatus status = attach_driver(device); !vusb_succeeded(status))
        return status;

    device.index = port;
    std::vector<uint8_t> addresses;
    if (vusb_succeeded(make_control_event(device)) && query_endpoints(device, addresses) &&
        query_endpoints(device, addresses) && vusb_succeeded(make_endpoint_events(device, addresses, true)))
        return VusbStatus::Success;

    VirtualUsbDeviceClose(device);
    return VusbStatus::RequestFailed;
}

VusbStatus VirtualUsbDeviceSetSimpleEndpoints(VusbDevice &device, Bytes addresses)
{
    VusbStatus status =
        send_endpoint_list(device, IOCTL_VUSB_SET_SIMPLE_ENDPOINTS, addresses, "Setting simple endpoints");
    if (vusb_succeeded(status))
        status = make_endpoint_events(device, addresses, false);
    if (vusb_succeeded(status))
        vusb_log(device, "Set simple endpoints successfully");
    return status;
}

VusbStatus VirtualUsbDeviceSetSimpleEndpointTypes(VusbDevice &device, Bytes types)
{
    const VusbStatus status =
        send_endpoint_list(device, IOCTL_VUSB_SET_SIMPLE_ENDPOINT_TYPES, types, "Setting simple endpoint types");
    if (vusb_succeeded(status))
        vusb_log(device, "Set simple endpoint types successfully");
    return status;
}

VusbStatus VirtualUsbDevicePlugIn(VusbDevice &device, bool persistent, VusbDeviceKind kind)
{
    VusbRequest request{device.index};
    request.u8(persistent);
    request.u8(persistent);
    request.u16le(0);
    request.u32le(static_cast<uint32_t>(kind));
    if (!request.send(device.driver, IOCTL_VUSB_PLUG_IN))
        return vusb_failure(device, "Device plug-in");

    device.kind = kind;
    device.persistent = persistent;
    vusb_log(device, "Device plugged in successfully");
    return VusbStatus::Success;
}

VusbStatus VirtualUsbDeviceUnplug(VusbDevice &device)
{
    if (!device.driver)
        return VusbStatus::InvalidArgument;

    vusb_log(device, "Device unplug requested");
    stop_threads(device);
    const bool unplugged = VusbRequest{device.index}.send(device.driver, IOCTL_VUSB_UNPLUG);
    if (unplugged)
        vusb_log(device, "Device unplug succeeded");
    else
        vusb_log(device, "Device unplug failed, error 0x%X", static_cast<unsigned>(GetLastError()));

    VirtualUsbDeviceClose(device);
    return unplugged ? VusbStatus::Success : VusbStatus::RequestFailed;
}

void VirtualUsbDeviceClose(VusbDevice &device)
{
    if (!device.driver)
        return;

    stop_threads(device);
    device.control_event.reset();
    device.out_endpoints.clear();
    device.driver.reset();
    vusb_log(device, "Handle closed, freed all resources");
}

VusbDevice::~VusbDevice()
{
    VirtualUsbDeviceClose(*this);
}

void vusb_thread_start(VusbThread &thread, std::function<void()> body)
{
    thread.thread.join();
    thread.ended.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    thread.thread = Thread{[body = std::move(body), ended = thread.ended.get()] {
        body();
        SetEvent(ended);
    }};
}

MacAddress VirtualUsbGenerateMacAddress()
{
    MacAddress address{0xC0, 0xBE, 0xEF};
    const MutableBytes drawn = std::span{address}.last(3);
    TSQ_GetRandomBytes(drawn.data(), drawn.size());
    for (uint8_t &byte : drawn)
        byte %= 0xFF;
    return address;
}
