// Interrupt, isochronous and control transfers. No length in a driver's answer is trusted beyond the bytes it returned.

#include "host/vusb/request.h"

namespace {

constexpr uint32_t CONTROL_POLL_MS = 100;
constexpr uint8_t REQUEST_TO_HOST = 0x80;
constexpr size_t PACKET_DESCRIPTOR_SIZE = 12;

// The driver expects these in isochronous requests.
constexpr uint64_t ISOCH_OUT_PARAMETER = 9800;
constexpr uint64_t ISOCH_IN_PARAMETER = 10000;

struct ControlRequest {
    uint32_t id;
    UsbSetup setup;
    std::vector<uint8_t> data;
};

void write_outcome(ByteWriter &out, bool stalled)
{
    constexpr uint32_t STATUS_UNSUCCESSFUL = 0xC0000001;
    constexpr uint32_t USBD_STATUS_STALL_PID = 0xC0000004;

    out.u32le(stalled ? STATUS_UNSUCCESSFUL : 0);
    out.u32le(stalled ? USBD_STATUS_STALL_PID : 0);
}

VusbStatus fetch_failure(VusbDevice &device, const char *what)
{
    return GetLastError() == ERROR_NO_MORE_ITEMS ? VusbStatus::NothingPending : vusb_failure(device, what);
}

VusbStatus wait_for(HANDLE event, uint32_t timeout_ms)
{
    switch (WaitForSingleObject(event, timeout_ms)) {
    case WAIT_OBJECT_0:
        return VusbStatus::Success;
    case WAIT_TIMEOUT:
        return VusbStatus::TimedOut;
    default:
        return VusbStatus::RequestFailed;
    }
}

Bytes copy_out(Bytes data, MutableBytes buffer)
{
    const MutableBytes copy = buffer.first(std::min(data.size(), buffer.size()));
    std::copy_n(data.begin(), copy.size(), copy.begin());
    return copy;
}

VusbStatus VirtualUsbControlRequestWait(VusbDevice &device, uint32_t timeout_ms)
{
    return wait_for(device.control_event, timeout_ms);
}

std::optional<ControlRequest> VirtualUsbControlRequestFetch(VusbDevice &device)
{
    // Before the fetch, so that a request that arrives meanwhile is not slept through.
    ResetEvent(device.control_event);

    VusbRequest request{device.index};
    request.zeros(13);
    request.u32le(VusbRequest::DATA_MAX);
    request.zeros(VusbRequest::DATA_MAX);
    std::optional<ByteReader> in = request.exchange(device.driver, IOCTL_VUSB_CONTROL_REQUEST_FETCH);
    if (!in)
        return std::nullopt;

    in->u32le();
    const UsbSetup setup{in->u8(), in->u8(), in->u16le(), in->u16le(), in->u16le()};
    const uint32_t id = in->u32le();
    if (id == 0)
        return std::nullopt;

    in->skip(5);
    const Bytes data = in->rest();
    return ControlRequest{id, setup, {data.begin(), data.end()}};
}

// Without a reply the request is stalled.
void VirtualUsbControlRequestComplete(VusbDevice &device, uint32_t id, std::optional<Bytes> reply)
{
    const Bytes data = reply.value_or(Bytes{});
    VusbRequest request{device.index};
    request.u32le(id);
    request.u8(device.persistent);
    write_outcome(request, !reply);
    request.u32le(static_cast<uint32_t>(data.size()));
    request.bytes(data);
    if (!request.send(device.driver, IOCTL_VUSB_CONTROL_REQUEST_COMPLETE))
        vusb_failure(device, "VirtualUsbControlRequestComplete");
}

std::optional<Bytes> answer(VusbDevice &device, const ControlRequest &request, MutableBytes buffer)
{
    const UsbSetup &setup = request.setup;
    ByteWriter reply{buffer};
    if (!device.control_callback || !device.control_callback(setup, request.data, reply) || !reply.ok()) {
        vusb_log(device, "Unhandled control request: %02X %02X %04X %04X %04X", setup.request_type, setup.request,
                 setup.value, setup.index, setup.length);
        return std::nullopt;
    }

    const bool too_long = setup.request_type & REQUEST_TO_HOST && reply.size() > setup.length;
    return too_long ? reply.written().first(setup.length) : reply.written();
}

struct IsochronousRequest {
    uint32_t id;
    uint32_t packets;
};

// Fills the first `used` packets of the request, or stalls it when it has fewer.
bool complete_isochronous(VusbDevice &device, uint8_t endpoint, IsochronousRequest pending, Bytes data, uint32_t used)
{
    const bool stalled = pending.packets < used;
    const uint32_t packet_size = static_cast<uint32_t>(data.size()) / used;

    VusbRequest request{device.index};
    request.u8(endpoint);
    request.u32le(pending.id);
    write_outcome(request, stalled);
    request.u64le(ISOCH_IN_PARAMETER);
    request.u32le(0);
    request.u32le(pending.packets);
    request.u32le(static_cast<uint32_t>(data.size()));

    ByteWriter descriptors{request.reserve(pending.packets * PACKET_DESCRIPTOR_SIZE)};
    for (uint32_t packet = 0; !stalled && packet < used; packet++) {
        descriptors.u32le(packet * packet_size);
        descriptors.u32le(packet_size);
        descriptors.u32le(0);
    }
    descriptors.zeros(descriptors.remaining());
    request.bytes(data);
    return request.send(device.driver, IOCTL_VUSB_ISOCH_IN_COMPLETE);
}

} // namespace

VusbStatus VirtualUsbEndpointRead(VusbDevice &device, uint8_t endpoint, MutableBytes buffer, Bytes &received)
{
    received = {};
    VusbRequest request{device.index};
    request.u8(endpoint);
    request.u32le(static_cast<uint32_t>(buffer.size()));
    request.zeros(buffer.size());
    std::optional<ByteReader> in = request.exchange(device.driver, IOCTL_VUSB_ENDPOINT_READ);
    if (!in)
        return fetch_failure(device, "VirtualUsbEndpointRead");

    in->skip(5);
    const size_t length = in->u32le();
    received = copy_out(in->bytes(std::min(length, in->remaining())), buffer);
    return VusbStatus::Success;
}

VusbStatus VirtualUsbEndpointWrite(VusbDevice &device, uint8_t endpoint, Bytes data)
{
    VusbRequest request{device.index};
    request.u8(endpoint);
    request.u32le(static_cast<uint32_t>(data.size()));
    request.bytes(data);
    return request.send(device.driver, IOCTL_VUSB_ENDPOINT_WRITE) ? VusbStatus::Success
                                                                  : vusb_failure(device, "VirtualUsbEndpointWrite");
}

VusbStatus VirtualUsbOutEndpointRequestWaitOnce(VusbDevice &device, uint8_t endpoint, uint32_t timeout_ms)
{
    const auto found = std::ranges::find(device.out_endpoints, endpoint, &VusbDevice::OutEndpoint::address);
    if (found == device.out_endpoints.end())
        return VusbStatus::InvalidArgument;

    const VusbStatus status = wait_for(found->event, timeout_ms);
    return vusb_succeeded(status) ? status : vusb_failure(device, "VirtualUsbOutEndpointRequestWaitOnce");
}

VusbStatus vusb_isochronous_read(VusbDevice &device, uint8_t endpoint, MutableBytes buffer, Bytes &received)
{
    received = {};
    VusbRequest request{device.index};
    request.u8(endpoint);
    request.u64le(0);
    request.u64le(ISOCH_OUT_PARAMETER);
    request.u32le(0);
    request.u32le(static_cast<uint32_t>(buffer.size()));
    request.zeros(buffer.size());
    std::optional<ByteReader> in = request.exchange(device.driver, IOCTL_VUSB_ISOCH_OUT_FETCH);
    if (!in)
        return fetch_failure(device, "Fetching isochronous data");

    in->skip(21);
    const size_t packets = in->u32le();
    in->u32le();
    in->skip(packets * PACKET_DESCRIPTOR_SIZE);
    received = copy_out(in->rest(), buffer);
    return in->ok() ? VusbStatus::Success : VusbStatus::RequestFailed;
}

VusbStatus vusb_isochronous_write(VusbDevice &device, uint8_t endpoint, Bytes data, uint32_t packets)
{
    VusbRequest fetch{device.index};
    fetch.u8(endpoint);
    fetch.zeros(16);
    fetch.u32le(packets);
    fetch.zeros(packets * PACKET_DESCRIPTOR_SIZE);
    std::optional<ByteReader> in = fetch.exchange(device.driver, IOCTL_VUSB_ISOCH_IN_FETCH);
    if (!in)
        return fetch_failure(device, "Fetching an isochronous request");

    IsochronousRequest pending;
    in->skip(5);
    pending.id = in->u32le();
    in->skip(12);
    pending.packets = in->u32le();
    if (!in->ok())
        return VusbStatus::RequestFailed;

    if (!complete_isochronous(device, endpoint, pending, data, packets))
        return vusb_failure(device, "Completing an isochronous request");
    return pending.packets < packets ? VusbStatus::IsochronousFailed : VusbStatus::Success;
}

void VirtualUsbControlRequestThread(VusbDevice &device)
{
    uint8_t reply[VusbRequest::DATA_MAX];
    while (!device.closing) {
        if (std::optional<ControlRequest> request = VirtualUsbControlRequestFetch(device))
            VirtualUsbControlRequestComplete(device, request->id, answer(device, *request, reply));
        else if (device.closing || !vusb_succeeded(VirtualUsbControlRequestWait(device, CONTROL_POLL_MS)))
            break;
    }
}
