// The pipeline's virtual devices over the life of a hosting run: the guests' controllers, and the owner's tablet and
// microphone.
#pragma once

#include "host/state.h"

// Makes `vusb` and `controllers`, as far as the drivers are there, and starts the controller output thread.
void host_devices_create(HostPipeline &pipeline);

// Under all three locks, when an owner has been admitted and when the last guest has been removed.
void host_devices_allow(HostPipeline &pipeline);
void host_devices_forbid(HostPipeline &pipeline);

// Under all three locks, when the owner has left or the tablet's setting has changed. A tablet that stayed without its
// owner would keep the pen pressed, and the other guests' pens shut out.
void host_devices_follow_owner(HostPipeline &pipeline);

// Frees what a removed guest has used; after the last one, unplugs it all. Joins threads, so no lock may be held.
void host_devices_release(HostPipeline &pipeline, const HostGuest &guest);
