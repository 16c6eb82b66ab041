// The skeleton that all device models share. A model is a table; its device is a VusbDevice.
#pragma once

#include "host/vusb/vusb.h"

#include <optional>

// bmRequestType and bRequest of the control requests that the models know.
enum class UsbRequest : uint16_t {
    GetStatus = 0x8000,
    GetDescriptor = 0x8006,
    GetInterfaceDescriptor = 0x8106,
    GetReport = 0xA101,
    SetReport = 0x2109,
    SetIdle = 0x210A,
    AudioSetCurrent = 0x2101,
    AudioGetCurrent = 0xA181,
    AudioGetMinimum = 0xA182,
    AudioGetMaximum = 0xA183,
    AudioGetResolution = 0xA184,
};

constexpr UsbRequest usb_request(const UsbSetup &setup)
{
    return UsbRequest(setup.request_type << 8 | setup.request);
}

// Values of wValue.
constexpr uint16_t HID_REPORT_DESCRIPTOR = 0x2200;

constexpr uint16_t hid_feature(uint8_t report_id)
{
    return 0x0300 | report_id;
}

// The values that a field of the setup packet may have. A number stands for itself.
struct SetupField {
    constexpr SetupField(size_t value) : low{value}, high{value} {}
    constexpr SetupField(size_t low, size_t high) : low{low}, high{high} {}
    constexpr bool holds(uint16_t value) const { return low <= value && value <= high; }

    size_t low;
    size_t high;
};

constexpr SetupField at_least(size_t low)
{
    return {low, UINT16_MAX};
}

constexpr SetupField ANY_VALUE = at_least(0);

// A request that asks for fewer bytes than the reply has gets its beginning.
struct ControlAnswer {
    UsbRequest request;
    SetupField value;
    SetupField index;
    SetupField length;
    Bytes reply;
};

// A short reply, written where it is used.
template <uint8_t... Values>
constexpr uint8_t REPLY[] = {Values...};

struct VusbModel {
    VusbDeviceKind kind;
    VusbIdentity identity;
    Bytes endpoints;
    Bytes endpoint_types;                   // Empty leaves them to the driver.
    std::span<const ControlAnswer> answers; // The first that fits is given.
};

// Creates the device, plugs it in and starts its control thread. A request that none of the model's answers fits goes
// to `other_requests`, or else is stalled. On failure the record stays empty.
VusbStatus vusb_model_plug(const VusbModel &model, bool persistent, VusbDevice &device,
                           VusbControlCallback other_requests = {});

// The same for a device that an earlier run has left plugged in.
VusbStatus vusb_model_reopen(const VusbModel &model, uint32_t port, VusbDevice &device);

// Starts the interrupt thread, which hands everything that arrives on the endpoint to `on_output`.
void vusb_model_listen(VusbDevice &device, uint8_t endpoint, size_t max_size, std::function<void(Bytes)> on_output);

// A pad's address as its feature reports carry it, last byte first.
void vusb_write_address(ByteWriter &out, const MacAddress &address);

// Takes the device off the bus for good, also a persistent one.
VusbStatus vusb_model_destroy(VusbDevice &device);
