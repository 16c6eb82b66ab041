#include "drivers/display/worker.h"

#include "drivers/display/control.h"
#include "drivers/display/events.h"
#include "drivers/display/monitor.h"

#include <mutex>

namespace {

constexpr ULONG WORK_BUFFERS = 5;
constexpr double PING_TIMEOUT_MS = 1000;
constexpr DWORD WATCHDOG_INTERVAL_MS = 100;

struct Work {
    DeviceContext *context;
};

bool remove_if_older(DeviceContext &context, MonitorSlot &slot, TSQ_Time limit)
{
    std::lock_guard lock{context.lock};
    return slot.monitor && slot.added < limit && NT_SUCCESS(qv_monitor_remove(slot));
}

// False when none is waiting.
bool serve_request(DeviceContext &context)
{
    WDFREQUEST request;
    NTSTATUS status;
    if (NT_SUCCESS(WdfIoQueueRetrieveNextRequest(context.add_queue, &request))) {
        status = qv_plugin(context, request);
        if (!NT_SUCCESS(status))
            WppTracePoint(TRACE_PLUGIN, status);
    } else if (NT_SUCCESS(WdfIoQueueRetrieveNextRequest(context.remove_queue, &request))) {
        status = qv_unplug(context, request);
    } else {
        return false;
    }

    WdfRequestComplete(request, status);
    Sleep(QV_SETTLE_MS);
    return true;
}

// A monitor that was added since the watchdog looked belongs to the next client.
void remove_abandoned(DeviceContext &context)
{
    const TSQ_Time limit = context.remove_all_before.exchange(0);
    for (MonitorSlot &slot : context.slots)
        if (context.running && remove_if_older(context, slot, limit))
            Sleep(QV_SETTLE_MS);
}

// One job for each buffer. Serving the requests that arrive during a pause as well would leave their buffers queued,
// and the pool empty after a few monitors.
ThreadedBufferQueue_BufferDisposition qv_worker(DMFMODULE, UCHAR *buffer, ULONG, void *, NTSTATUS *result)
{
    DeviceContext &context = *reinterpret_cast<Work *>(buffer)->context;
    if (!serve_request(context))
        remove_abandoned(context);

    *result = STATUS_SUCCESS;
    return ThreadedBufferQueue_BufferDisposition_WorkComplete;
}

DWORD WINAPI qv_watchdog_thread(void *opaque)
{
    DeviceContext &context = *static_cast<DeviceContext *>(opaque);
    for (; context.running; Sleep(WATCHDOG_INTERVAL_MS)) {
        const TSQ_Time now = TSQ_GetTime();
        const bool silent = TSQ_TimeDiff(context.last_ping, now) > PING_TIMEOUT_MS;
        if (!silent || DMF_ThreadedBufferQueue_Count(context.work_queue) > 0)
            continue;

        context.remove_all_before = now;
        if (const NTSTATUS status = qv_worker_submit(context, nullptr, nullptr); !NT_SUCCESS(status))
            WppTracePoint(TRACE_WATCHDOG, status);
    }
    return 0;
}

} // namespace

NTSTATUS qv_worker_start(WDFDRIVER driver, WDFDEVICE device)
{
    DMF_CONFIG_ThreadedBufferQueue config;
    DMF_MODULE_ATTRIBUTES module;
    DMF_CONFIG_ThreadedBufferQueue_AND_ATTRIBUTES_INIT(&config, &module);
    config.BufferQueueConfig.SourceSettings.BufferCount = WORK_BUFFERS;
    config.BufferQueueConfig.SourceSettings.BufferSize = sizeof(Work);
    config.EvtThreadedBufferQueueWork = qv_worker;

    // As a child of the device, the queue would be gone before the device's cleanup has stopped the watchdog.
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.ParentObject = driver;

    DeviceContext &context = *device_context(device);
    NTSTATUS status = DMF_ThreadedBufferQueue_Create(device, &module, &attributes, &context.work_queue);
    if (NT_SUCCESS(status))
        status = DMF_ThreadedBufferQueue_Start(context.work_queue);
    if (!NT_SUCCESS(status))
        return status;

    context.running = true;
    context.watchdog.reset(CreateThread(nullptr, 0, qv_watchdog_thread, &context, 0, nullptr));
    return context.watchdog ? STATUS_SUCCESS : STATUS_NO_MEMORY;
}

void qv_worker_stop(DeviceContext &context)
{
    context.running = false;
    if (context.watchdog)
        WaitForSingleObject(context.watchdog, INFINITE);
    if (context.work_queue) {
        DMF_ThreadedBufferQueue_Stop(context.work_queue);
        WdfObjectDelete(context.work_queue);
    }
}

NTSTATUS qv_worker_submit(DeviceContext &context, WDFREQUEST request, WDFQUEUE queue)
{
    void *buffer = nullptr;
    NTSTATUS status = DMF_ThreadedBufferQueue_Fetch(context.work_queue, &buffer, nullptr);
    if (!NT_SUCCESS(status))
        return status;

    if (request)
        status = WdfRequestForwardToIoQueue(request, queue);
    if (!NT_SUCCESS(status)) {
        DMF_ThreadedBufferQueue_Reuse(context.work_queue, buffer);
        return status;
    }

    static_cast<Work *>(buffer)->context = &context;
    DMF_ThreadedBufferQueue_Enqueue(context.work_queue, buffer);
    return STATUS_SUCCESS;
}
