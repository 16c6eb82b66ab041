// The user-mode side of the virtual USB host controller: makes a device from its descriptors, plugs it in, moves data
// on its endpoints and answers its control requests.
//
// Every transfer is a request of its own, so any threads may use a device at once. Its owner makes and closes it. No
// thread of the host, nor the closing of a device, waits for ever on a driver that has stopped answering:
// - the driver answers every request at once; one that it leaves unanswered for 5 s is given up and fails, except
//   that making a device and plugging it in, which wait for the system's own work, have 30 s;
// - a request that was given up is waited for 1 s more; a driver that has not ended it by then keeps its buffers;
// - closing a device waits 5 s for its threads, then gives up their requests, so it ends within about 6 s more.
#pragma once

#include "tesqua/bytes.h"
#include "tesqua/thread.h"
#include "tesqua/win32.h"

#include <array>
#include <atomic>
#include <functional>
#include <string_view>
#include <vector>

constexpr uint32_t VUSB_API_VERSION = 1;
constexpr uint32_t VUSB_PORTS = 15; // Numbered from 1.

enum class VusbStatus : uint32_t {
    Success = 0x10000000,
    NothingPending = 0x10000001,
    TimedOut = 0x10000002,
    NoDriver = 0xE0000001,
    OpenFailed = 0xE0000002,
    DriverTooOld = 0xE0000003,
    InvalidArgument = 0xE0000004,
    RequestFailed = 0xE0000006, // After a transfer, GetLastError() says why.
    IsochronousFailed = 0xE0000008,
};

constexpr bool vusb_succeeded(VusbStatus status)
{
    return static_cast<uint32_t>(status) & 0x10000000;
}

// For the log.
constexpr int32_t vusb_code(VusbStatus status)
{
    return static_cast<int32_t>(status);
}

enum class VusbDeviceKind : uint32_t {
    None = 0,
    Xbox360 = 1,
    DualSense = 2,
    Microphone = 3,
    PenTablet = 5,
    DualShock4 = 7,
};

enum class VusbSpeed : uint32_t {
    Full = 1,
    High = 2,
};

struct VusbIdentity {
    VusbSpeed speed;
    std::u16string_view manufacturer; // Both at most 125 characters.
    std::u16string_view product;
    Bytes device_descriptor;
    Bytes configuration_descriptor;
};

struct UsbSetup {
    uint8_t request_type;
    uint8_t request;
    uint16_t value;
    uint16_t index;
    uint16_t length;
};

// Writes the reply, if the request has one. False stalls the request. On the device's control thread.
using VusbControlCallback = std::function<bool(const UsbSetup &setup, Bytes data, ByteWriter &reply)>;

// One of a device's threads, which says when it has ended, so that closing waits for it only so long.
struct VusbThread {
    UniqueHandle ended;
    Thread thread;
};

struct VusbDevice {
    struct OutEndpoint {
        uint8_t address;
        UniqueHandle event;
    };

    VusbDevice() = default;
    VusbDevice(const VusbDevice &) = delete;
    VusbDevice &operator=(const VusbDevice &) = delete;
    ~VusbDevice();

    UniqueFile driver;
    uint32_t index = 0; // Its port.
    VusbDeviceKind kind = VusbDeviceKind::None;
    bool persistent = false; // It stays plugged in when it is closed.
    UniqueHandle control_event;
    std::vector<OutEndpoint> out_endpoints;
    VusbControlCallback control_callback;
    std::atomic<uint32_t> logged_error; // A transfer that keeps failing is logged once.

    // Both end when `closing` is set, and are joined before anything above is released. One that is slow to end has its
    // requests given up.
    std::atomic<bool> closing;
    VusbThread control_thread;
    VusbThread interrupt_thread;
};

// The driver.

bool IsCompatibleVirtualUsbControllerPresent(uint32_t api_version);
bool VirtualUsbControllerGetVersion(uint32_t &major, uint32_t &minor);

// The kind of the persisted device on each port, port 1 first.
using VusbPersistedSlots = std::array<VusbDeviceKind, VUSB_PORTS>;
VusbStatus VirtualUsbDevicePersistedSlotsRetrieve(VusbPersistedSlots &slots);
VusbStatus VirtualUsbDevicePersistedSlotClear(uint32_t port);

// A device's life. The first two fill an empty record.

VusbStatus VirtualUsbDeviceCreate(const VusbIdentity &identity, VusbDevice &device);
VusbStatus VirtualUsbDeviceOpenByPortNumber(uint32_t port, VusbDevice &device);
VusbStatus VirtualUsbDeviceSetSimpleEndpoints(VusbDevice &device, Bytes addresses);
VusbStatus VirtualUsbDeviceSetSimpleEndpointTypes(VusbDevice &device, Bytes types);
VusbStatus VirtualUsbDevicePlugIn(VusbDevice &device, bool persistent, VusbDeviceKind kind);

// Takes the device off the bus. It is closed whatever the driver answers.
VusbStatus VirtualUsbDeviceUnplug(VusbDevice &device);

// Joins the device's threads and empties the record. The driver then removes a device that is not persistent.
void VirtualUsbDeviceClose(VusbDevice &device);

// Transfers. What a call gives back lies in the caller's buffer, and is no more than the driver has written.

VusbStatus VirtualUsbEndpointRead(VusbDevice &device, uint8_t endpoint, MutableBytes buffer, Bytes &received);
VusbStatus VirtualUsbEndpointWrite(VusbDevice &device, uint8_t endpoint, Bytes data);
VusbStatus VirtualUsbOutEndpointRequestWaitOnce(VusbDevice &device, uint8_t endpoint, uint32_t timeout_ms);

// Takes the data of one isochronous request, without its packet descriptors, which count towards the buffer's size.
VusbStatus vusb_isochronous_read(VusbDevice &device, uint8_t endpoint, MutableBytes buffer, Bytes &received);

// Answers one pending isochronous request with `data`, cut into `packets` of equal size.
VusbStatus vusb_isochronous_write(VusbDevice &device, uint8_t endpoint, Bytes data, uint32_t packets);

// Starts `control_thread` or `interrupt_thread`.
void vusb_thread_start(VusbThread &thread, std::function<void()> body);

// The body of `control_thread`.
void VirtualUsbControlRequestThread(VusbDevice &device);

using MacAddress = std::array<uint8_t, 6>;
MacAddress VirtualUsbGenerateMacAddress();
