// What the two Direct3D back ends have in common: DXGI's formats and swap chain, and the geometry of their shaders.
#pragma once

#include "gfx/video.h"

#include <windows.h>
#include <dxgi1_5.h>

inline constexpr DXGI_FORMAT DIRECT3D_SURFACE_FORMAT = DXGI_FORMAT_B8G8R8A8_UNORM;
inline constexpr UINT DIRECT3D_BUFFER_COUNT = 2;
// A device refused while the lost one is still held, as during a driver's update, is asked for again this often.
inline constexpr double DIRECT3D_REBUILD_RETRY_MS = 250;

inline constexpr VideoVertex DIRECT3D_QUAD_VERTICES[] = {{-1, -1, 0, 1}, {-1, 1, 0, 0}, {1, 1, 1, 0}, {1, -1, 1, 1}};
inline constexpr uint32_t DIRECT3D_QUAD_INDICES[] = {0, 1, 2, 2, 3, 0};

DXGI_FORMAT direct3d_format(TexelFormat format);
// Buffers of the given size: one that the chain took from the window itself could differ from the size its owner
// read a moment before, if the window was resized in between. Two buffers suit both the flip and the bit-block transfer
// models.
DXGI_SWAP_CHAIN_DESC1 direct3d_swap_chain_desc(GfxSize size, UINT flags,
                                               DXGI_SWAP_EFFECT effect = DXGI_SWAP_EFFECT_FLIP_DISCARD);
GfxSize direct3d_client_size(HWND window);

// Whether swap chains of this factory may be made for tearing and presented with it: Windows 10 before its 1511 release
// and some drivers refuse both.
bool direct3d_supports_tearing(IDXGIFactory2 *factory);

// Whether `result` says that the device is gone, in which case it is logged as the failure of `call`.
bool direct3d_device_lost(HRESULT result, const char *call, const char *function = __builtin_FUNCTION());

// Waits, alertably, until the swap chain has room for another frame.
bool direct3d_wait_for_frame(HANDLE waitable, const char *function = __builtin_FUNCTION());

using Direct3DMatrix = std::array<float, 16>;

// The UI shader's matrix: pixels from the top left to clip space.
Direct3DMatrix direct3d_ui_projection(const TSQ_DrawData &data);
RECT direct3d_scissor(const TSQ_ClipRect &clip);
