// Hands out a copy of a child's USB bus interface in which every function leads to the bus's own, and in which
// QueryBusTime does not fail for want of a frame counter.
//
// The copy is taken at passive level before it is handed out. Its functions only read it, at the caller's level.
#pragma once

#include "interfaces/dmf.h"

NTSTATUS EvtChildDeviceAdded(WDFDEVICE parent, DMFBUSCHILDDEVICE child);

// False, also after any failure, leaves the request to the bus.
BOOLEAN uaf_query_interface(DMFBUSCHILDDEVICE child, IRP *request);
