#include "drivers/display/device.h"

#include "drivers/display/adapter.h"
#include "drivers/display/control.h"
#include "drivers/display/events.h"
#include "drivers/display/modes.h"
#include "drivers/display/monitor.h"
#include "drivers/display/worker.h"

#include <memory>

namespace {

void qv_device_cleanup(WDFOBJECT device)
{
    DeviceContext &context = *device_context(device);
    qv_worker_stop(context);
    std::destroy_at(&context);
    events.write(EVENT_DEVICE_DETACHED, device);
}

NTSTATUS set_callbacks(PWDFDEVICE_INIT init)
{
    WDF_PNPPOWER_EVENT_CALLBACKS power;
    WDF_PNPPOWER_EVENT_CALLBACKS_INIT(&power);
    power.EvtDeviceD0Entry = qv_device_init;
    WdfDeviceInitSetPnpPowerEventCallbacks(init, &power);

    IDD_CX_CLIENT_CONFIG config;
    IDD_CX_CLIENT_CONFIG_INIT(&config);
    config.EvtIddCxDeviceIoControl = qv_device_io_control;
    config.EvtIddCxParseMonitorDescription = qv_parse_monitor_description;
    config.EvtIddCxAdapterInitFinished = qv_adapter_init_finished;
    config.EvtIddCxAdapterCommitModes = qv_adapter_commit_modes;
    config.EvtIddCxMonitorGetDefaultDescriptionModes = qv_monitor_default_modes;
    config.EvtIddCxMonitorQueryTargetModes = qv_monitor_target_modes;
    config.EvtIddCxMonitorAssignSwapChain = qv_monitor_assign_swapchain;
    config.EvtIddCxMonitorUnassignSwapChain = qv_monitor_unassign_swapchain;
    return IddCxDeviceInitConfig(init, &config);
}

NTSTATUS create_lock_and_queues(WDFDEVICE device, DeviceContext &context)
{
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.ParentObject = device;
    NTSTATUS status = WdfWaitLockCreate(&attributes, &context.lock.handle);

    WDF_IO_QUEUE_CONFIG config;
    WDF_IO_QUEUE_CONFIG_INIT(&config, WdfIoQueueDispatchManual);
    for (WDFQUEUE *queue : {&context.add_queue, &context.remove_queue})
        if (NT_SUCCESS(status))
            status = WdfIoQueueCreate(device, &config, WDF_NO_OBJECT_ATTRIBUTES, queue);
    return status;
}

NTSTATUS start_device(WDFDRIVER driver, WDFDEVICE device)
{
    DeviceContext &context = *std::construct_at(device_context(device));
    for (uint32_t index = 0; index < QV_MONITOR_MAX; index++)
        context.slots[index].edid = qv_edid(index);

    context.cursor_event.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!context.cursor_event)
        return STATUS_INSUFFICIENT_RESOURCES;

    NTSTATUS status = WdfDeviceCreateDeviceInterface(device, &GUID_DEVINTERFACE_QV, nullptr);
    if (NT_SUCCESS(status))
        status = IddCxDeviceInitialize(device);
    if (NT_SUCCESS(status))
        status = create_lock_and_queues(device, context);
    return NT_SUCCESS(status) ? qv_worker_start(driver, device) : status;
}

} // namespace

NTSTATUS qv_device_add(WDFDRIVER driver, PWDFDEVICE_INIT init)
{
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, DeviceContext);
    attributes.EvtCleanupCallback = qv_device_cleanup;

    WDFDEVICE device = nullptr;
    NTSTATUS status = set_callbacks(init);
    if (NT_SUCCESS(status))
        status = WdfDeviceCreate(&init, &attributes, &device);
    if (NT_SUCCESS(status))
        status = start_device(driver, device);

    if (NT_SUCCESS(status)) {
        events.write(EVENT_DEVICE_ATTACHED, device, status);
    } else {
        WppTracePoint(TRACE_DEVICE_ADD, status);
        if (device)
            WdfObjectDelete(device);
    }
    return status;
}
