#include "host/vusb/model.h"

#include "host/vusb/request.h"

#include <ranges>

namespace {

constexpr uint32_t OUTPUT_POLL_MS = 100;

bool fits(const ControlAnswer &answer, const UsbSetup &setup)
{
    return answer.request == usb_request(setup) && answer.value.holds(setup.value) && answer.index.holds(setup.index) &&
           answer.length.holds(setup.length);
}

void start_control_thread(const VusbModel &model, VusbDevice &device, VusbControlCallback other_requests)
{
    device.control_callback = [&model, other_requests](const UsbSetup &setup, Bytes data, ByteWriter &reply) {
        for (const ControlAnswer &answer : model.answers) {
            if (fits(answer, setup)) {
                reply.bytes(answer.reply);
                return true;
            }
        }
        return other_requests && other_requests(setup, data, reply);
    };
    vusb_thread_start(device.control_thread, [&device] { VirtualUsbControlRequestThread(device); });
}

// One signal may stand for several reports, so the endpoint is read until it is empty.
void listen(VusbDevice &device, uint8_t endpoint, size_t max_size, const std::function<void(Bytes)> &on_output)
{
    std::vector<uint8_t> buffer(max_size);
    while (!device.closing && vusb_succeeded(VirtualUsbOutEndpointRequestWaitOnce(device, endpoint, OUTPUT_POLL_MS))) {
        Bytes report;
        while (!device.closing && VirtualUsbEndpointRead(device, endpoint, buffer, report) == VusbStatus::Success &&
               !report.empty())
            on_output(report);
    }
}

} // namespace

VusbStatus vusb_model_plug(const VusbModel &model, bool persistent, VusbDevice &device,
                           VusbControlCallback other_requests)
{
    VusbStatus status = VirtualUsbDeviceCreate(model.identity, device);
    if (vusb_succeeded(status))
        status = VirtualUsbDeviceSetSimpleEndpoints(device, model.endpoints);
    if (vusb_succeeded(status) && !model.endpoint_types.empty())
        status = VirtualUsbDeviceSetSimpleEndpointTypes(device, model.endpoint_types);
    if (vusb_succeeded(status))
        status = VirtualUsbDevicePlugIn(device, persistent, model.kind);

    if (vusb_succeeded(status))
        start_control_thread(model, device, std::move(other_requests));
    else
        VirtualUsbDeviceClose(device);
    return status;
}

VusbStatus vusb_model_reopen(const VusbModel &model, uint32_t port, VusbDevice &device)
{
    const VusbStatus status = VirtualUsbDeviceOpenByPortNumber(port, device);
    if (vusb_succeeded(status)) {
        device.kind = model.kind;
        device.persistent = true;
        start_control_thread(model, device, {});
    }
    return status;
}

void vusb_model_listen(VusbDevice &device, uint8_t endpoint, size_t max_size, std::function<void(Bytes)> on_output)
{
    vusb_thread_start(device.interrupt_thread, [=, &device] {
        vusb_log(device, "Interrupt request processing started");
        listen(device, endpoint, max_size, on_output);
        vusb_log(device, "Thread exiting");
    });
}

void vusb_write_address(ByteWriter &out, const MacAddress &address)
{
    for (uint8_t byte : std::views::reverse(address))
        out.u8(byte);
}

VusbStatus vusb_model_destroy(VusbDevice &device)
{
    vusb_log(device, "Device destruction requested");
    if (device.persistent)
        if (VusbStatus status = VirtualUsbDevicePersistedSlotClear(device.index); !vusb_succeeded(status))
            return status;
    return VirtualUsbDeviceUnplug(device);
}
