// The walk over adapters and outputs that the output list, the system information and the video runtimes share.
#pragma once

#include "tesqua/win32.h"

#include <dxgi.h>

#include <optional>
#include <vector>

// In DXGI's order, so that a position is the index by which the capture finds it again.
std::vector<ComPtr<IDXGIAdapter1>> dxgi_adapters();
std::vector<ComPtr<IDXGIOutput>> dxgi_outputs(IDXGIAdapter1 *adapter);

// The first monitor attached to a GDI device.
std::optional<DISPLAY_DEVICEW> attached_monitor(const wchar_t *device);
