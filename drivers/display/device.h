// The virtual display adapter: one device with up to 16 monitors, which come and go at a client's request.
//
// Requests arrive on the framework's threads and never wait there. Monitors are added and removed only by the work
// queue's thread, the worker. The watchdog thread only asks it to. Each swap chain has a thread of its own, which
// touches nothing here. The one lock guards the monitor slots and the adapter's status.
#pragma once

#include "drivers/display/edid.h"
#include "interfaces/dmf.h"
#include "interfaces/iddcx.h"
#include "interfaces/qv_control.h"
#include "tesqua/time.h"
#include "tesqua/win32.h"

#include <array>
#include <atomic>

struct WaitLock {
    WDFWAITLOCK handle = nullptr;

    void lock() { WdfWaitLockAcquire(handle, nullptr); }
    void unlock() { WdfWaitLockRelease(handle); }
};

struct MonitorSlot {
    IDDCX_MONITOR monitor = nullptr;
    TSQ_Time added = 0;
    Edid edid;
};

struct DeviceContext {
    IDDCX_ADAPTER adapter = nullptr;
    UniqueHandle cursor_event;

    WaitLock lock;
    NTSTATUS adapter_status = STATUS_INVALID_DEVICE_STATE; // Until the adapter has been initialised.
    std::array<MonitorSlot, QV_MONITOR_MAX> slots;

    DMFMODULE work_queue = nullptr;
    WDFQUEUE add_queue = nullptr;
    WDFQUEUE remove_queue = nullptr;

    std::atomic<bool> running;
    UniqueHandle watchdog;
    std::atomic<TSQ_Time> last_ping;
    std::atomic<TSQ_Time> remove_all_before; // When the watchdog found the client gone; 0 once the worker has seen it.
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(DeviceContext, device_context)

NTSTATUS qv_device_add(WDFDRIVER driver, PWDFDEVICE_INIT init);
