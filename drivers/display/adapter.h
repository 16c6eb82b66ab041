// The class extension's adapter object, which is made when the device is first powered up.
#pragma once

#include "interfaces/iddcx.h"

NTSTATUS qv_device_init(WDFDEVICE device, WDF_POWER_DEVICE_STATE previous);

EVT_IDD_CX_ADAPTER_INIT_FINISHED qv_adapter_init_finished;
EVT_IDD_CX_ADAPTER_COMMIT_MODES qv_adapter_commit_modes;
