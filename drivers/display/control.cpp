#include "drivers/display/control.h"

#include "drivers/display/events.h"
#include "drivers/display/monitor.h"
#include "drivers/display/worker.h"

#include <algorithm>
#include <mutex>

namespace {

// Asks for one byte only, so that every wrong length is refused alike, by the parser.
NTSTATUS retrieve_input(WDFREQUEST request, Bytes &input)
{
    void *buffer = nullptr;
    size_t size = 0;
    const NTSTATUS status = WdfRequestRetrieveInputBuffer(request, 1, &buffer, &size);
    input = {static_cast<const uint8_t *>(buffer), size};
    return status;
}

// The answer takes the input's place, so the input is read first.
NTSTATUS answer(WDFREQUEST request, uint32_t value)
{
    void *buffer = nullptr;
    const NTSTATUS status = WdfRequestRetrieveOutputBuffer(request, sizeof(QvIoctlAnswer), &buffer, nullptr);
    if (NT_SUCCESS(status)) {
        ByteWriter{{static_cast<uint8_t *>(buffer), sizeof(QvIoctlAnswer)}}.u32le(value);
        WdfRequestSetInformation(request, sizeof(QvIoctlAnswer));
    }
    return status;
}

NTSTATUS read_index(WDFREQUEST request, uint32_t &index)
{
    Bytes input;
    if (const NTSTATUS status = retrieve_input(request, input); !NT_SUCCESS(status))
        return status;

    const std::optional<uint32_t> parsed = qv_parse_input(input);
    index = parsed.value_or(0);
    return parsed ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}

NTSTATUS qv_ver(WDFREQUEST request)
{
    Bytes input;
    NTSTATUS status = retrieve_input(request, input);
    if (!check(status, EVENT_FAILED_WITH_NTSTATUS, L"WdfRequestRetrieveInputBuffer"))
        return status;
    if (!qv_parse_input(input))
        return STATUS_INVALID_PARAMETER;

    status = answer(request, QV_DRIVER_VERSION);
    check(status, EVENT_FAILED_WITH_NTSTATUS, L"WdfRequestRetrieveOutputBuffer");
    return status;
}

void defer(DeviceContext &context, WDFREQUEST request, WDFQUEUE queue)
{
    if (const NTSTATUS status = qv_worker_submit(context, request, queue); !NT_SUCCESS(status)) {
        WppTracePoint(TRACE_DEFER_REQUEST, status);
        WdfRequestComplete(request, status);
    }
}

} // namespace

void qv_device_io_control(WDFDEVICE device, WDFREQUEST request, size_t, size_t, ULONG code)
{
    DeviceContext &context = *device_context(device);
    switch (code) {
    case IOCTL_QV_PING:
        context.last_ping = TSQ_GetTime();
        return WdfRequestComplete(request, STATUS_SUCCESS);
    case IOCTL_QV_MONITOR_ADD:
        return defer(context, request, context.add_queue);
    case IOCTL_QV_MONITOR_REMOVE:
        return defer(context, request, context.remove_queue);
    case IOCTL_QV_VERSION:
        return WdfRequestComplete(request, qv_ver(request));
    default:
        return WdfRequestComplete(request, STATUS_INVALID_DEVICE_REQUEST);
    }
}

NTSTATUS qv_plugin(DeviceContext &context, WDFREQUEST request)
{
    uint32_t index = 0;
    NTSTATUS status = read_index(request, index);
    if (NT_SUCCESS(status))
        status = answer(request, QV_MONITOR_MAX);
    if (!NT_SUCCESS(status))
        return status;

    std::lock_guard lock{context.lock};
    const auto free_slot = std::ranges::find(context.slots, nullptr, &MonitorSlot::monitor);
    if (!NT_SUCCESS(context.adapter_status) || free_slot == context.slots.end()) {
        events.write(EVENT_NO_FREE_MONITOR);
        return STATUS_NO_MORE_ENTRIES;
    }

    index = static_cast<uint32_t>(free_slot - context.slots.begin());
    status = qv_monitor_add(context.adapter, index, *free_slot);
    return check(status, EVENT_FAILED_WITH_HRESULT, L"qv_monitor_add") ? answer(request, index) : status;
}

NTSTATUS qv_unplug(DeviceContext &context, WDFREQUEST request)
{
    uint32_t index = 0;
    if (const NTSTATUS status = read_index(request, index); !NT_SUCCESS(status))
        return status;
    if (index >= QV_MONITOR_MAX)
        return STATUS_INVALID_PARAMETER;

    std::lock_guard lock{context.lock};
    return NT_SUCCESS(context.adapter_status) ? qv_monitor_remove(context.slots[index]) : STATUS_SUCCESS;
}
