// As much of the Windows Driver Frameworks as our drivers call, in user mode and, with _KERNEL_MODE, in the kernel. The
// names are the driver kit's, the layouts are not: see docs/drivers.md.
#pragma once

#ifdef _KERNEL_MODE
// MinGW defines these two both as intrinsics and in the header below.
#define __INTRINSIC_DEFINED_InterlockedBitTestAndSet
#define __INTRINSIC_DEFINED_InterlockedBitTestAndReset
#include <ddk/wdm.h>
#else
#include <windows.h>
#include <winternl.h>
#include <ntstatus.h>

using PDRIVER_OBJECT = struct _DRIVER_OBJECT *;
#endif

using WDFOBJECT = void *;
using WDFDRIVER = struct WDFDRIVER__ *;
using WDFDEVICE = struct WDFDEVICE__ *;
using WDFQUEUE = struct WDFQUEUE__ *;
using WDFREQUEST = struct WDFREQUEST__ *;
using WDFWAITLOCK = struct WDFWAITLOCK__ *;
using PWDFDEVICE_INIT = struct WDFDEVICE_INIT *;

// Objects. Deleting one runs the cleanup callbacks of its children and then its own. A context starts out as zeros.

struct WDF_OBJECT_CONTEXT_TYPE_INFO {
    size_t ContextSize;
};

struct WDF_OBJECT_ATTRIBUTES {
    ULONG Size;
    void (*EvtCleanupCallback)(WDFOBJECT object);
    WDFOBJECT ParentObject;
    const WDF_OBJECT_CONTEXT_TYPE_INFO *ContextTypeInfo;
};

#define WDF_NO_OBJECT_ATTRIBUTES nullptr
#define WDF_NO_HANDLE nullptr

#define WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(type, accessor)                                                             \
    inline constexpr WDF_OBJECT_CONTEXT_TYPE_INFO type##_TYPE_INFO{sizeof(type)};                                      \
    inline type *accessor(WDFOBJECT object)                                                                            \
    {                                                                                                                  \
        return static_cast<type *>(WdfObjectGetTypedContextWorker(object, &type##_TYPE_INFO));                         \
    }

#define WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(attributes, type)                                                      \
    (*(attributes) = {.Size = sizeof(WDF_OBJECT_ATTRIBUTES), .ContextTypeInfo = &type##_TYPE_INFO})

inline void WDF_OBJECT_ATTRIBUTES_INIT(WDF_OBJECT_ATTRIBUTES *attributes)
{
    *attributes = {sizeof *attributes};
}

extern "C" {
NTSTATUS WdfObjectCreate(WDF_OBJECT_ATTRIBUTES *attributes, WDFOBJECT *object);
void WdfObjectDelete(WDFOBJECT object);
NTSTATUS WdfObjectAllocateContext(WDFOBJECT object, WDF_OBJECT_ATTRIBUTES *attributes, void **context);
void *WdfObjectGetTypedContextWorker(WDFOBJECT object, const WDF_OBJECT_CONTEXT_TYPE_INFO *type);
}

// Drivers and devices.

using PFN_WDF_DRIVER_DEVICE_ADD = NTSTATUS (*)(WDFDRIVER driver, PWDFDEVICE_INIT init);

struct WDF_DRIVER_CONFIG {
    ULONG Size;
    PFN_WDF_DRIVER_DEVICE_ADD EvtDriverDeviceAdd;
};

inline void WDF_DRIVER_CONFIG_INIT(WDF_DRIVER_CONFIG *config, PFN_WDF_DRIVER_DEVICE_ADD device_add)
{
    *config = {sizeof *config, device_add};
}

enum WDF_POWER_DEVICE_STATE {
    WdfPowerDeviceD3 = 4,
    WdfPowerDeviceD3Final = 5,
};

struct WDF_PNPPOWER_EVENT_CALLBACKS {
    ULONG Size;
    NTSTATUS (*EvtDeviceD0Entry)(WDFDEVICE device, WDF_POWER_DEVICE_STATE previous);
};

inline void WDF_PNPPOWER_EVENT_CALLBACKS_INIT(WDF_PNPPOWER_EVENT_CALLBACKS *callbacks)
{
    *callbacks = {sizeof *callbacks};
}

extern "C" {
NTSTATUS WdfDriverCreate(PDRIVER_OBJECT driver_object, const UNICODE_STRING *registry_path,
                         WDF_OBJECT_ATTRIBUTES *attributes, WDF_DRIVER_CONFIG *config, WDFDRIVER *driver);
#ifdef _KERNEL_MODE
// Only the kernel-mode framework has this; a driver of UMDF 2 keeps what DriverEntry was given.
PDRIVER_OBJECT WdfDriverWdmGetDriverObject(WDFDRIVER driver);
#endif

void WdfDeviceInitSetPnpPowerEventCallbacks(PWDFDEVICE_INIT init, WDF_PNPPOWER_EVENT_CALLBACKS *callbacks);
NTSTATUS WdfDeviceCreate(PWDFDEVICE_INIT *init, WDF_OBJECT_ATTRIBUTES *attributes, WDFDEVICE *device);
NTSTATUS WdfDeviceCreateDeviceInterface(WDFDEVICE device, const GUID *interface_class, const UNICODE_STRING *reference);
}

// Locks, queues and requests.

enum WDF_IO_QUEUE_DISPATCH_TYPE {
    WdfIoQueueDispatchManual = 3,
};

struct WDF_IO_QUEUE_CONFIG {
    ULONG Size;
    WDF_IO_QUEUE_DISPATCH_TYPE DispatchType;
};

inline void WDF_IO_QUEUE_CONFIG_INIT(WDF_IO_QUEUE_CONFIG *config, WDF_IO_QUEUE_DISPATCH_TYPE dispatch)
{
    *config = {sizeof *config, dispatch};
}

extern "C" {
NTSTATUS WdfWaitLockCreate(WDF_OBJECT_ATTRIBUTES *attributes, WDFWAITLOCK *lock);
NTSTATUS WdfWaitLockAcquire(WDFWAITLOCK lock, LONGLONG *timeout);
void WdfWaitLockRelease(WDFWAITLOCK lock);

NTSTATUS WdfIoQueueCreate(WDFDEVICE device, WDF_IO_QUEUE_CONFIG *config, WDF_OBJECT_ATTRIBUTES *attributes,
                          WDFQUEUE *queue);
NTSTATUS WdfIoQueueRetrieveNextRequest(WDFQUEUE queue, WDFREQUEST *request);

NTSTATUS WdfRequestForwardToIoQueue(WDFREQUEST request, WDFQUEUE queue);
NTSTATUS WdfRequestRetrieveInputBuffer(WDFREQUEST request, size_t minimum, void **buffer, size_t *length);
NTSTATUS WdfRequestRetrieveOutputBuffer(WDFREQUEST request, size_t minimum, void **buffer, size_t *length);
void WdfRequestSetInformation(WDFREQUEST request, ULONG_PTR information);
void WdfRequestComplete(WDFREQUEST request, NTSTATUS status);
}
