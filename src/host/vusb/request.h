// What the library's files share: the driver's requests, and the log.
#pragma once

#include "host/device_io.h"
#include "host/vusb/vusb.h"

enum VusbIoctl : uint32_t {
    IOCTL_VUSB_GET_VERSION = 0x002A6404,
    IOCTL_VUSB_DEVICE_CREATE = 0x002AE804,
    IOCTL_VUSB_SET_SIMPLE_ENDPOINTS = 0x002AA808,
    IOCTL_VUSB_PERSISTED_SLOTS = 0x002AE80C,
    IOCTL_VUSB_DEVICE_ENDPOINTS = 0x002AE810,
    IOCTL_VUSB_PERSISTED_SLOT_CLEAR = 0x002AA814,
    IOCTL_VUSB_SET_SIMPLE_ENDPOINT_TYPES = 0x002AA81C,
    IOCTL_VUSB_PLUG_IN = 0x002AAC04,
    IOCTL_VUSB_UNPLUG = 0x002AAC08,
    IOCTL_VUSB_ENDPOINT_READ = 0x002AF004,
    IOCTL_VUSB_ENDPOINT_WRITE = 0x002AB008,
    IOCTL_VUSB_CONTROL_REQUEST_FETCH = 0x002AF00C,
    IOCTL_VUSB_CONTROL_REQUEST_COMPLETE = 0x002AB010,
    IOCTL_VUSB_ISOCH_IN_FETCH = 0x002AF014,
    IOCTL_VUSB_ISOCH_IN_COMPLETE = 0x002AB018,
    IOCTL_VUSB_ISOCH_OUT_FETCH = 0x002AF01C,
};

// Every request begins with its own size and, unless it is for the driver as a whole, a device's port. The driver
// answers in the same layout.
class VusbRequest : public ByteWriter {
public:
    static constexpr size_t DATA_MAX = 4096;
    static constexpr DWORD WAIT_MAX_MS = 5'000;        // The driver answers at once, with "nothing pending" if need be.
    static constexpr DWORD SETUP_WAIT_MAX_MS = 30'000; // Making and plugging in a device waits for the system's own.

    VusbRequest() : ByteWriter{buffer_} { u32le(0); }
    explicit VusbRequest(uint32_t port) : VusbRequest() { u32le(port); }
    VusbRequest(const VusbRequest &) = delete;
    VusbRequest &operator=(const VusbRequest &) = delete;

    // On failure GetLastError() says why.
    bool send(HANDLE driver, VusbIoctl code) { return control(driver, code, {}).has_value(); }

    // Gives what the driver has written, behind the size.
    std::optional<ByteReader> exchange(HANDLE driver, VusbIoctl code)
    {
        std::optional<Bytes> answer = control(driver, code, written());
        if (!answer)
            return std::nullopt;

        ByteReader in{*answer};
        in.u32le();
        return in;
    }

private:
    static constexpr size_t HEADER_MAX = 64;

    std::optional<Bytes> control(HANDLE driver, VusbIoctl code, MutableBytes output)
    {
        if (!ok()) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return std::nullopt;
        }
        ByteWriter{buffer_}.u32le(static_cast<uint32_t>(size()));
        const bool setup = code == IOCTL_VUSB_DEVICE_CREATE || code == IOCTL_VUSB_PLUG_IN;
        return device_control(driver, code, written(), output, nullptr, setup ? SETUP_WAIT_MAX_MS : WAIT_MAX_MS);
    }

    uint8_t buffer_[HEADER_MAX + DATA_MAX];
};

// Writes a trace line about the device, and leaves GetLastError() alone.
void vusb_log(const VusbDevice &device, const char *format, ...) TSQ_PRINTF(2, 3);

// Logs `what` with GetLastError() and gives RequestFailed.
VusbStatus vusb_failure(VusbDevice &device, const char *what);
