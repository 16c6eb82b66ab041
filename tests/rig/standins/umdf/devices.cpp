// Devices, locks, requests and their queues, and the threaded buffer queue.

#include "interfaces/dmf.h"
#include "umdf.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

Device *device;
thread_local bool on_worker_thread;
std::atomic<ULONG> queued_work;

namespace {

struct Lock : Object {
    std::mutex mutex;
};

struct Queue : Object {
    std::mutex mutex;
    std::deque<WDFREQUEST> requests;
};

struct Request : Object {
    DeviceRequest request;
    std::vector<uint8_t> buffer; // Input and output both, as in all buffered requests.
    size_t information;
};

struct WorkQueue : Object {
    DMF_CONFIG_ThreadedBufferQueue config;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<void *> pool;
    std::deque<void *> queued;
    bool stopping;
    std::thread thread;

    void on_delete() override
    {
        if (thread.joinable())
            contract_broken("a work queue was deleted with its thread running");
    }
};

NTSTATUS retrieve(Request &request, size_t size, size_t minimum, void **buffer, size_t *length)
{
    if (size == 0 || size < minimum)
        return STATUS_BUFFER_TOO_SMALL;
    *buffer = request.buffer.data();
    if (length)
        *length = size;
    return STATUS_SUCCESS;
}

template <typename Item>
NTSTATUS take_first(std::mutex &mutex, std::deque<Item> &items, Item *item, NTSTATUS when_empty)
{
    std::lock_guard lock{mutex};
    if (items.empty())
        return when_empty;
    *item = items.front();
    items.pop_front();
    return STATUS_SUCCESS;
}

void work(DMFMODULE module)
{
    auto &queue = object_of<WorkQueue>(module);
    on_worker_thread = true;
    for (;;) {
        std::unique_lock lock{queue.mutex};
        queue.changed.wait(lock, [&] { return queue.stopping || !queue.queued.empty(); });
        if (queue.stopping)
            return;
        void *buffer = queue.queued.front();
        queue.queued.pop_front();
        queued_work--;
        lock.unlock();

        NTSTATUS status;
        queue.config.EvtThreadedBufferQueueWork(module, static_cast<UCHAR *>(buffer),
                                                queue.config.BufferQueueConfig.SourceSettings.BufferSize, nullptr,
                                                &status);
        DMF_ThreadedBufferQueue_Reuse(module, buffer);
    }
}

} // namespace

void dispatch_request(DeviceRequest incoming)
{
    WDFREQUEST handle;
    auto &request = make_object<Request>(&handle, nullptr, nullptr);
    request.request = incoming;
    request.buffer = incoming.input;
    request.buffer.resize(std::max(incoming.input.size(), incoming.output_size));
    device->idd.EvtIddCxDeviceIoControl(reinterpret_cast<WDFDEVICE>(device), handle, incoming.output_size,
                                        incoming.input.size(), incoming.code);
}

void WdfDeviceInitSetPnpPowerEventCallbacks(PWDFDEVICE_INIT init, WDF_PNPPOWER_EVENT_CALLBACKS *callbacks)
{
    init->power = *callbacks;
}

NTSTATUS WdfDeviceCreate(PWDFDEVICE_INIT *init, WDF_OBJECT_ATTRIBUTES *attributes, WDFDEVICE *handle)
{
    device = &make_object<Device>(handle, attributes, driver);
    static_cast<WDFDEVICE_INIT &>(*device) = *std::exchange(*init, nullptr);
    return STATUS_SUCCESS;
}

NTSTATUS WdfDeviceCreateDeviceInterface(WDFDEVICE handle, const GUID *interface_class, const UNICODE_STRING *)
{
    object_of<Device>(handle).interface_class = *interface_class;
    return STATUS_SUCCESS;
}

NTSTATUS WdfWaitLockCreate(WDF_OBJECT_ATTRIBUTES *attributes, WDFWAITLOCK *lock)
{
    make_object<Lock>(lock, attributes, driver);
    return STATUS_SUCCESS;
}

// As in the framework, a device's locks and queues stay usable until its own cleanup is over.
NTSTATUS WdfWaitLockAcquire(WDFWAITLOCK lock, LONGLONG *)
{
    live_object(device);
    reinterpret_cast<Lock *>(lock)->mutex.lock();
    return STATUS_SUCCESS;
}

void WdfWaitLockRelease(WDFWAITLOCK lock)
{
    reinterpret_cast<Lock *>(lock)->mutex.unlock();
}

NTSTATUS WdfIoQueueCreate(WDFDEVICE parent, WDF_IO_QUEUE_CONFIG *, WDF_OBJECT_ATTRIBUTES *attributes, WDFQUEUE *queue)
{
    make_object<Queue>(queue, attributes, &live_object(parent));
    return STATUS_SUCCESS;
}

NTSTATUS WdfIoQueueRetrieveNextRequest(WDFQUEUE handle, WDFREQUEST *request)
{
    live_object(device);
    auto &queue = *reinterpret_cast<Queue *>(handle);
    return take_first(queue.mutex, queue.requests, request, STATUS_NO_MORE_ENTRIES);
}

NTSTATUS WdfRequestForwardToIoQueue(WDFREQUEST request, WDFQUEUE handle)
{
    if (NTSTATUS status = injected_failure())
        return status;
    auto &queue = object_of<Queue>(handle);
    std::lock_guard lock{queue.mutex};
    queue.requests.push_back(request);
    return STATUS_SUCCESS;
}

NTSTATUS WdfRequestRetrieveInputBuffer(WDFREQUEST handle, size_t minimum, void **buffer, size_t *length)
{
    auto &request = object_of<Request>(handle);
    return retrieve(request, request.request.input.size(), minimum, buffer, length);
}

NTSTATUS WdfRequestRetrieveOutputBuffer(WDFREQUEST handle, size_t minimum, void **buffer, size_t *length)
{
    auto &request = object_of<Request>(handle);
    return retrieve(request, request.request.output_size, minimum, buffer, length);
}

void WdfRequestSetInformation(WDFREQUEST handle, ULONG_PTR information)
{
    auto &request = object_of<Request>(handle);
    if (information > request.request.output_size)
        contract_broken("an answer of %llu bytes does not fit", information);
    request.information = information;
}

void WdfRequestComplete(WDFREQUEST handle, NTSTATUS status)
{
    auto &request = object_of<Request>(handle);
    WdfObjectDelete(handle);
    request.request.complete(RtlNtStatusToDosError(status), Bytes{request.buffer}.first(request.information));
}

NTSTATUS DMF_ThreadedBufferQueue_Create(WDFDEVICE, DMF_MODULE_ATTRIBUTES *module_attributes,
                                        WDF_OBJECT_ATTRIBUTES *attributes, DMFMODULE *module)
{
    auto &queue = make_object<WorkQueue>(module, attributes, nullptr);
    queue.config = *static_cast<DMF_CONFIG_ThreadedBufferQueue *>(module_attributes->ModuleConfigPointer);
    const auto [count, size] = queue.config.BufferQueueConfig.SourceSettings;
    while (queue.pool.size() < count)
        queue.pool.push_back(new UCHAR[size]);
    return STATUS_SUCCESS;
}

NTSTATUS DMF_ThreadedBufferQueue_Start(DMFMODULE module)
{
    if (NTSTATUS status = injected_failure())
        return status;
    object_of<WorkQueue>(module).thread = std::thread{work, module};
    return STATUS_SUCCESS;
}

void DMF_ThreadedBufferQueue_Stop(DMFMODULE module)
{
    auto &queue = object_of<WorkQueue>(module);
    {
        std::lock_guard lock{queue.mutex};
        queue.stopping = true;
    }
    queue.changed.notify_one();
    if (queue.thread.joinable())
        queue.thread.join();
}

NTSTATUS DMF_ThreadedBufferQueue_Fetch(DMFMODULE module, void **buffer, void **)
{
    auto &queue = object_of<WorkQueue>(module);
    return take_first(queue.mutex, queue.pool, buffer, STATUS_UNSUCCESSFUL);
}

void DMF_ThreadedBufferQueue_Enqueue(DMFMODULE module, void *buffer)
{
    auto &queue = object_of<WorkQueue>(module);
    std::lock_guard lock{queue.mutex};
    queue.queued.push_back(buffer);
    queued_work++;
    queue.changed.notify_one();
}

void DMF_ThreadedBufferQueue_Reuse(DMFMODULE module, void *buffer)
{
    auto &queue = object_of<WorkQueue>(module);
    std::lock_guard lock{queue.mutex};
    queue.pool.push_back(buffer);
}

ULONG DMF_ThreadedBufferQueue_Count(DMFMODULE module)
{
    live_object(module);
    return queued_work;
}
