// One virtual monitor, from its arrival to its departure.
#pragma once

#include "drivers/display/device.h"

// The caller holds the device's lock. A removal leaves the slot empty, whatever it gives.
NTSTATUS qv_monitor_add(IDDCX_ADAPTER adapter, uint32_t index, MonitorSlot &slot);
NTSTATUS qv_monitor_remove(MonitorSlot &slot);

EVT_IDD_CX_MONITOR_ASSIGN_SWAPCHAIN qv_monitor_assign_swapchain;
EVT_IDD_CX_MONITOR_UNASSIGN_SWAPCHAIN qv_monitor_unassign_swapchain;
