#include "gfx/direct3d.h"

#include "tesqua/log.h"
#include "tesqua/win32.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr DWORD FRAME_WAIT_MS = 2000;

// Indexed by TexelFormat.
constexpr DXGI_FORMAT FORMATS[] = {
    DXGI_FORMAT_R8_UNORM,          DXGI_FORMAT_R8G8_UNORM,         DXGI_FORMAT_R16_UNORM,    DXGI_FORMAT_R16G16_UNORM,
    DXGI_FORMAT_R8G8B8A8_UNORM,    DXGI_FORMAT_B8G8R8A8_UNORM,     DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B5G5R5A1_UNORM,
    DXGI_FORMAT_R10G10B10A2_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM,
};

} // namespace

DXGI_FORMAT direct3d_format(TexelFormat format)
{
    return FORMATS[static_cast<size_t>(format)];
}

DXGI_SWAP_CHAIN_DESC1 direct3d_swap_chain_desc(GfxSize size, UINT flags, DXGI_SWAP_EFFECT effect)
{
    return {
        .Width = size.width,
        .Height = size.height,
        .Format = DIRECT3D_SURFACE_FORMAT,
        .SampleDesc = {.Count = 1},
        .BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT,
        .BufferCount = DIRECT3D_BUFFER_COUNT,
        .Scaling = DXGI_SCALING_STRETCH,
        .SwapEffect = effect,
        .Flags = flags,
    };
}

GfxSize direct3d_client_size(HWND window)
{
    RECT client = {};
    GetClientRect(window, &client);
    return {static_cast<uint32_t>(client.right), static_cast<uint32_t>(client.bottom)};
}

bool direct3d_supports_tearing(IDXGIFactory2 *factory)
{
    ComPtr<IDXGIFactory5> factory5;
    BOOL supported = FALSE;
    return SUCCEEDED(factory->QueryInterface(COM_OUT(factory5))) &&
           SUCCEEDED(factory5->CheckFeatureSupport(DXGI_FEATURE_PRESENT_ALLOW_TEARING, &supported, sizeof supported)) &&
           supported;
}

bool direct3d_device_lost(HRESULT result, const char *call, const char *function)
{
    const bool lost =
        result == DXGI_ERROR_DEVICE_REMOVED || result == DXGI_ERROR_DEVICE_HUNG || result == DXGI_ERROR_DEVICE_RESET;
    return lost && !succeeded(result, call, function);
}

bool direct3d_wait_for_frame(HANDLE waitable, const char *function)
{
    const DWORD result = WaitForSingleObjectEx(waitable, FRAME_WAIT_MS, TRUE);
    if (result != WAIT_OBJECT_0)
        TSQ_Log(function, "'WaitForSingleObjectEx' failed with error 0x%X", static_cast<unsigned>(result));
    return result == WAIT_OBJECT_0;
}

Direct3DMatrix direct3d_ui_projection(const TSQ_DrawData &data)
{
    const float x = 2 / data.display_width;
    const float y = -2 / data.display_height;
    return {x, 0, 0, 0, 0, y, 0, 0, 0, 0, 0.5f, 0, -1, 1, 0.5f, 1};
}

RECT direct3d_scissor(const TSQ_ClipRect &clip)
{
    const auto edge = [](float value) { return std::max(std::lrint(value), 0L); };
    return {edge(clip.left), edge(clip.top), edge(clip.right), edge(clip.bottom)};
}
