// The two modules of the Driver Module Framework that our drivers use. The names are the framework's, the layouts are
// not: see docs/drivers.md.
#pragma once

#include "interfaces/wdf.h"

// ThreadedBufferQueue: a pool of buffers, and a thread that is handed those that were queued, one at a time.

using DMFMODULE = struct DMFMODULE__ *;

enum ThreadedBufferQueue_BufferDisposition {
    ThreadedBufferQueue_BufferDisposition_WorkComplete = 1, // The buffer goes back to the pool.
};

struct DMF_CONFIG_ThreadedBufferQueue {
    struct {
        struct {
            ULONG BufferCount;
            ULONG BufferSize;
        } SourceSettings;
    } BufferQueueConfig;
    ThreadedBufferQueue_BufferDisposition (*EvtThreadedBufferQueueWork)(DMFMODULE module, UCHAR *buffer, ULONG size,
                                                                        void *buffer_context, NTSTATUS *status);
};

struct DMF_MODULE_ATTRIBUTES {
    void *ModuleConfigPointer;
};

inline void DMF_CONFIG_ThreadedBufferQueue_AND_ATTRIBUTES_INIT(DMF_CONFIG_ThreadedBufferQueue *config,
                                                               DMF_MODULE_ATTRIBUTES *attributes)
{
    *config = {};
    *attributes = {config};
}

extern "C" {
NTSTATUS DMF_ThreadedBufferQueue_Create(WDFDEVICE device, DMF_MODULE_ATTRIBUTES *module_attributes,
                                        WDF_OBJECT_ATTRIBUTES *attributes, DMFMODULE *module);
NTSTATUS DMF_ThreadedBufferQueue_Start(DMFMODULE module);
void DMF_ThreadedBufferQueue_Stop(DMFMODULE module); // Waits for the thread.
NTSTATUS DMF_ThreadedBufferQueue_Fetch(DMFMODULE module, void **buffer, void **buffer_context);
void DMF_ThreadedBufferQueue_Enqueue(DMFMODULE module, void *buffer);
void DMF_ThreadedBufferQueue_Reuse(DMFMODULE module, void *buffer);
ULONG DMF_ThreadedBufferQueue_Count(DMFMODULE module); // Those that wait for the thread.
}

#ifdef _KERNEL_MODE

// BusFilter: puts a filter device above every child of the bus to which the driver is attached.

using DMFBUSCHILDDEVICE = struct DMFBUSCHILDDEVICE__ *;

struct DMF_BusFilter_CONFIG {
    PDRIVER_OBJECT DriverObject;
    ULONG DeviceType;
    NTSTATUS (*EvtDeviceAdd)(WDFDEVICE parent, DMFBUSCHILDDEVICE child);

    // True has the request completed with the status that it holds; false sends it down the stack.
    BOOLEAN (*EvtDeviceQueryInterface)(DMFBUSCHILDDEVICE child, IRP *request);
};

inline void DMF_BusFilter_CONFIG_INIT(DMF_BusFilter_CONFIG *config, PDRIVER_OBJECT driver_object)
{
    *config = {driver_object};
}

extern "C" {
NTSTATUS DMF_BusFilter_Initialize(DMF_BusFilter_CONFIG *config);
NTSTATUS DMF_BusFilter_DeviceAdd(WDFDRIVER driver, PWDFDEVICE_INIT init);
DEVICE_OBJECT *DMF_BusFilter_WdmAttachedDeviceGet(DMFBUSCHILDDEVICE child);
}

#endif
