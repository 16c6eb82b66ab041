#include "drivers/usb-audio-filter/bus_interface.h"

#include "drivers/usb-audio-filter/events.h"
#include "tesqua/own.h"

#include <initguid.h>
#include <usb.h>
#include <ddk/usbbusif.h>

using BusInterface = USB_BUS_INTERFACE_USBDI_V1;

struct CHILD_DEVICE_CONTEXT {
    WDFDEVICE parent;
    BusInterface lower;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(CHILD_DEVICE_CONTEXT, child_context)

namespace {

constexpr ULONG POOL_TAG = 'R' | 'Q' << 8 | 'U' << 16 | 'A' << 24;

// The callers' bus context is the child.
template <auto Function, typename... Arguments>
auto call_lower(void *child, Arguments... arguments)
{
    const BusInterface &lower = child_context(child)->lower;
    return (lower.*Function)(lower.BusContext, arguments...);
}

void uaf_interface_reference(void *child)
{
    call_lower<&BusInterface::InterfaceReference>(child);
}

void uaf_interface_dereference(void *child)
{
    call_lower<&BusInterface::InterfaceDereference>(child);
}

void uaf_get_usbdi_version(void *child, USBD_VERSION_INFORMATION *version, ULONG *capabilities)
{
    call_lower<&BusInterface::GetUSBDIVersion>(child, version, capabilities);
}

NTSTATUS uaf_query_bus_time(void *child, ULONG *frame)
{
    const NTSTATUS status = call_lower<&BusInterface::QueryBusTime>(child, frame);
    if (!frame || status != STATUS_NOT_SUPPORTED)
        return status;

    *frame = 0;
    return STATUS_SUCCESS;
}

NTSTATUS uaf_submit_iso_out_urb(void *child, URB *urb)
{
    return call_lower<&BusInterface::SubmitIsoOutUrb>(child, urb);
}

NTSTATUS uaf_query_bus_information(void *child, ULONG level, void *buffer, ULONG *size, ULONG *actual_size)
{
    return call_lower<&BusInterface::QueryBusInformation>(child, level, buffer, size, actual_size);
}

BOOLEAN uaf_is_device_high_speed(void *child)
{
    return call_lower<&BusInterface::IsDeviceHighSpeed>(child);
}

NTSTATUS query_lower(DEVICE_OBJECT *device, BusInterface *bus)
{
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK result{};
    IRP *request = IoBuildSynchronousFsdRequest(IRP_MJ_PNP, device, nullptr, 0, nullptr, &done, &result);
    if (!request)
        return STATUS_INSUFFICIENT_RESOURCES;

    request->IoStatus.Status = STATUS_NOT_SUPPORTED;
    IO_STACK_LOCATION *stack = IoGetNextIrpStackLocation(request);
    stack->MinorFunction = IRP_MN_QUERY_INTERFACE;

    // The size is that of our buffer, however much room the caller has.
    stack->Parameters.QueryInterface = {.InterfaceType = &USB_BUS_INTERFACE_USBDI_GUID,
                                        .Size = sizeof *bus,
                                        .Version = USB_BUSIF_USBDI_VERSION_1,
                                        .Interface = reinterpret_cast<INTERFACE *>(bus)};

    const NTSTATUS status = IoCallDriver(device, request);
    if (status != STATUS_PENDING)
        return status;
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    return result.Status;
}

bool copy_lower_interface(DMFBUSCHILDDEVICE child, BusInterface &copy)
{
    auto *bus = static_cast<BusInterface *>(ExAllocatePoolWithTag(PagedPool, sizeof(BusInterface), POOL_TAG));
    if (!bus)
        return false;
    ScopeExit release{[bus] { ExFreePoolWithTag(bus, POOL_TAG); }};

    *bus = {};
    if (!NT_SUCCESS(query_lower(DMF_BusFilter_WdmAttachedDeviceGet(child), bus)))
        return false;
    copy = *bus;
    return true;
}

} // namespace

NTSTATUS EvtChildDeviceAdded(WDFDEVICE parent, DMFBUSCHILDDEVICE child)
{
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, CHILD_DEVICE_CONTEXT);

    void *context = nullptr;
    const NTSTATUS status = WdfObjectAllocateContext(child, &attributes, &context);
    if (NT_SUCCESS(status))
        static_cast<CHILD_DEVICE_CONTEXT *>(context)->parent = parent;
    else
        events.write(EVENT_FAILED_WITH_NTSTATUS, __func__, L"WdfObjectAllocateContext", status);
    return status;
}

BOOLEAN uaf_query_interface(DMFBUSCHILDDEVICE child, IRP *request)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL)
        return FALSE;

    CHILD_DEVICE_CONTEXT *context = child_context(child);
    if (!context) {
        WppTracePoint(TRACE_NO_CHILD_CONTEXT, STATUS_INVALID_DEVICE_STATE);
        return FALSE;
    }

    const auto &query = IoGetCurrentIrpStackLocation(request)->Parameters.QueryInterface;
    const bool wanted = *query.InterfaceType == USB_BUS_INTERFACE_USBDI_GUID &&
                        query.Version == USB_BUSIF_USBDI_VERSION_1 && query.Size >= sizeof(BusInterface);
    if (!wanted || !copy_lower_interface(child, context->lower))
        return FALSE;

    *reinterpret_cast<BusInterface *>(query.Interface) = {.Size = context->lower.Size,
                                                          .Version = context->lower.Version,
                                                          .BusContext = child,
                                                          .InterfaceReference = uaf_interface_reference,
                                                          .InterfaceDereference = uaf_interface_dereference,
                                                          .GetUSBDIVersion = uaf_get_usbdi_version,
                                                          .QueryBusTime = uaf_query_bus_time,
                                                          .SubmitIsoOutUrb = uaf_submit_iso_out_urb,
                                                          .QueryBusInformation = uaf_query_bus_information,
                                                          .IsDeviceHighSpeed = uaf_is_device_high_speed};
    request->IoStatus.Status = STATUS_SUCCESS;
    return TRUE;
}
