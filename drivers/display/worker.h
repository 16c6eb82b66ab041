// The worker, which adds and removes monitors one at a time, and the watchdog, which has it remove those of a client
// that has stopped pinging.
#pragma once

#include "drivers/display/device.h"

NTSTATUS qv_worker_start(WDFDRIVER driver, WDFDEVICE device);

// Waits for both threads. Also after a start that failed or never was.
void qv_worker_stop(DeviceContext &context);

// Puts the request, if there is one, into the queue and wakes the worker. After a failure it is still the caller's.
NTSTATUS qv_worker_submit(DeviceContext &context, WDFREQUEST request, WDFQUEUE queue);
