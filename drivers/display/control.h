// The requests of interfaces/qv_control.h.
#pragma once

#include "drivers/display/device.h"

// Answers pings and the version at once, and leaves the rest to the worker.
EVT_IDD_CX_DEVICE_IO_CONTROL qv_device_io_control;

// For the worker. Each gives the status to complete the request with.
NTSTATUS qv_plugin(DeviceContext &context, WDFREQUEST request);
NTSTATUS qv_unplug(DeviceContext &context, WDFREQUEST request);
