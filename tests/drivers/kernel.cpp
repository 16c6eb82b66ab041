#include "kernel.h"

#include "interfaces/etw.h"
#include "kernel_image.h"
#include "umdf/objects.h"

#include <gtest/gtest.h>

Kernel kernel;

namespace {

constexpr ULONG POOL_TAG = 0x41555152; // "RQUA"

DEVICE_OBJECT bus_device;

struct {
    IRP irp;
    IO_STACK_LOCATION stack[2];
    KEVENT *done;
    IO_STATUS_BLOCK *result;
} sent;

NTSTATUS register_provider(const GUID *, void *, void *, REGHANDLE *handle)
{
    *handle = ++kernel.providers;
    return STATUS_SUCCESS;
}

NTSTATUS unregister_provider(REGHANDLE)
{
    kernel.providers--;
    return STATUS_SUCCESS;
}

BOOLEAN event_enabled(REGHANDLE, const EVENT_DESCRIPTOR *)
{
    return TRUE;
}

NTSTATUS write_event(REGHANDLE, const EVENT_DESCRIPTOR *event, const GUID *, ULONG count, EVENT_DATA_DESCRIPTOR *fields)
{
    std::string line = std::to_string(event->Id);
    if (count == 3) {
        const std::wstring_view call = reinterpret_cast<const wchar_t *>(fields[1].Ptr);
        line += std::string{" "} + reinterpret_cast<const char *>(fields[0].Ptr) + " ";
        line.append(call.begin(), call.end());
    }
    kernel.events.push_back(line);
    return STATUS_SUCCESS;
}

void *allocate(POOL_TYPE, size_t size, ULONG tag)
{
    EXPECT_EQ(tag, POOL_TAG);
    if (kernel.out_of_memory)
        return nullptr;
    kernel.allocations++;
    return memset(malloc(size), 0xCC, size);
}

void release(void *memory, ULONG tag)
{
    EXPECT_EQ(tag, POOL_TAG);
    kernel.allocations--;
    free(memory);
}

IRP *build_request(ULONG major, DEVICE_OBJECT *, void *, ULONG, LARGE_INTEGER *, KEVENT *done, IO_STATUS_BLOCK *result)
{
    sent = {make_request(&sent.stack[1]), {{.MajorFunction = static_cast<UCHAR>(major)}}, done, result};
    return &sent.irp;
}

NTSTATUS serve_request()
{
    return sent.result->Status = kernel.bus(sent.stack[0]);
}

NTSTATUS call_driver(DEVICE_OBJECT *device, IRP *request)
{
    EXPECT_EQ(device, &bus_device);
    EXPECT_EQ(request->IoStatus.Status, STATUS_NOT_SUPPORTED);
    return kernel.bus_defers ? STATUS_PENDING : serve_request();
}

void initialize_event(KEVENT *event, EVENT_TYPE, BOOLEAN signalled)
{
    event->Header.SignalState = signalled;
}

NTSTATUS wait(KEVENT *event, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN, LARGE_INTEGER *)
{
    EXPECT_TRUE(kernel.bus_defers && event == sent.done && !event->Header.SignalState);
    serve_request();
    return STATUS_SUCCESS;
}

template <typename Function>
std::pair<const std::string, void *> import(const char *name, Function *function)
{
    return {name, reinterpret_cast<void *>(function)};
}

} // namespace

NTSTATUS DMF_BusFilter_Initialize(DMF_BusFilter_CONFIG *config)
{
    kernel.filter = *config;
    return injected_failure();
}

NTSTATUS DMF_BusFilter_DeviceAdd(WDFDRIVER, PWDFDEVICE_INIT)
{
    return STATUS_SUCCESS;
}

DEVICE_OBJECT *DMF_BusFilter_WdmAttachedDeviceGet(DMFBUSCHILDDEVICE)
{
    return &bus_device;
}

IRP make_request(IO_STACK_LOCATION *current)
{
    IRP request{.StackCount = 2, .CurrentLocation = 2};
    request.Tail.Overlay.CurrentStackLocation = current;
    return request;
}

NTSTATUS kernel_start_driver()
{
#define SAME_NAME(function) import(#function, function)
    static void *const entry =
        kernel_image_load(L"dist\\morvekudeaudio.sys", {import("EtwRegister", register_provider),
                                                        import("EtwUnregister", unregister_provider),
                                                        import("EtwEventEnabled", event_enabled),
                                                        import("EtwWrite", write_event),
                                                        import("ExAllocatePoolWithTag", allocate),
                                                        import("ExFreePoolWithTag", release),
                                                        import("IoBuildSynchronousFsdRequest", build_request),
                                                        import("IofCallDriver", call_driver),
                                                        import("KeInitializeEvent", initialize_event),
                                                        import("KeWaitForSingleObject", wait),
                                                        SAME_NAME(memcmp),
                                                        SAME_NAME(DMF_BusFilter_DeviceAdd),
                                                        SAME_NAME(DMF_BusFilter_Initialize),
                                                        SAME_NAME(DMF_BusFilter_WdmAttachedDeviceGet),
                                                        SAME_NAME(WPP_CLEANUP),
                                                        SAME_NAME(WPP_INIT_TRACING),
                                                        SAME_NAME(WdfDriverCreate),
                                                        SAME_NAME(WdfDriverWdmGetDriverObject),
                                                        SAME_NAME(WdfObjectAllocateContext),
                                                        SAME_NAME(WdfObjectGetTypedContextWorker),
                                                        SAME_NAME(WppTracePoint)});
    static DRIVER_OBJECT driver_object;
    kernel = {};
    kernel_irql = PASSIVE_LEVEL;
    return reinterpret_cast<PDRIVER_INITIALIZE>(entry)(&driver_object, nullptr);
}
