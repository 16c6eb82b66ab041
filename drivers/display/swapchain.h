// Takes each frame that Windows draws for a monitor and gives it straight back. The host sees the desktop through
// desktop duplication, but a swap chain that nobody drains is taken for a hung display.
#pragma once

#include "interfaces/iddcx.h"
#include "tesqua/win32.h"

// On success `object`, a child of the monitor, owns the swap chain. Deleting it ends the processor's thread, which
// deletes the swap chain as it ends, as it also does when the swap chain fails.
NTSTATUS qv_swapchain_processor_start(IDDCX_MONITOR monitor, IDDCX_SWAPCHAIN swap_chain, HANDLE new_frame,
                                      ComPtr<IDXGIDevice> device, WDFOBJECT &object);
