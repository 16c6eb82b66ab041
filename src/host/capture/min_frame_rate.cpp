#include "host/capture/min_frame_rate.h"

#include "host/input/desktop.h"
#include "tesqua/time.h"

#include <d3d11.h>
#include <dxgi1_2.h>

#include <string>

namespace {

constexpr uint32_t TURN_MS = 5;

// A window with no opacity at all is left out of the composition.
constexpr BYTE ALPHA_IDLE = 0;
constexpr BYTE ALPHA_PRESENTING = 1;

std::atomic<uint32_t> window_class_count;

LRESULT CALLBACK min_frame_rate_wndproc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    return DefWindowProcW(window, message, wparam, lparam);
}

ComPtr<IDXGISwapChain1> create_swap_chain(HWND window, ComPtr<ID3D11Device> &device)
{
    constexpr DXGI_SWAP_CHAIN_DESC1 DESC{
        .Format = DXGI_FORMAT_B8G8R8A8_UNORM,
        .SampleDesc = {.Count = 1},
        .BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT,
        .BufferCount = 2,
        .Scaling = DXGI_SCALING_STRETCH,
        .SwapEffect = DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL,
    };

    ComPtr<IDXGIDevice2> dxgi_device;
    ComPtr<IDXGIAdapter> adapter;
    ComPtr<IDXGIFactory2> factory;
    ComPtr<IDXGISwapChain1> swap_chain;
    if ((!device && FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                             D3D11_SDK_VERSION, device.put(), nullptr, nullptr))) ||
        FAILED(device.query(dxgi_device)) || FAILED(dxgi_device->GetParent(COM_OUT(adapter))) ||
        FAILED(adapter->GetParent(COM_OUT(factory))) ||
        FAILED(factory->CreateSwapChainForHwnd(device, window, &DESC, nullptr, nullptr, swap_chain.put())) ||
        FAILED(factory->MakeWindowAssociation(window, DXGI_MWA_NO_WINDOW_CHANGES)))
        return {};
    return swap_chain;
}

void present_on_demand(MinFrameRateCtx &helper, HWND window, IDXGISwapChain1 *swap_chain)
{
    bool presenting = false;
    SetLayeredWindowAttributes(window, 0, ALPHA_IDLE, LWA_ALPHA);

    while (!helper.stop) {
        MSG message;
        while (PeekMessageW(&message, window, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }

        const bool wanted = helper.nudge.exchange(false) || helper.full_fps;
        if (std::exchange(presenting, wanted) != wanted)
            SetLayeredWindowAttributes(window, 0, wanted ? ALPHA_PRESENTING : ALPHA_IDLE, LWA_ALPHA);
        if (wanted && FAILED(swap_chain->Present(1, 0)))
            return;

        TSQ_Sleep(TURN_MS);
    }
}

DWORD WINAPI min_frame_rate_thread(void *opaque)
{
    auto &helper = *static_cast<MinFrameRateCtx *>(opaque);

    // Its presents compose only the desktop its window is on, which must be the one being captured: at the sign-in
    // screen or an elevation prompt, that is the input desktop. A thread changes desktop only before it has a window,
    // and goes back only once the window is gone.
    const FollowedDesktop followed;
    switch_to_input_desktop();

    const std::wstring name = L"MorvekMinFrameRate" + std::to_wstring(++window_class_count);
    const WNDCLASSEXW window_class{.cbSize = sizeof(WNDCLASSEXW),
                                   .lpfnWndProc = min_frame_rate_wndproc,
                                   .hInstance = GetModuleHandleW(nullptr),
                                   .lpszClassName = name.c_str()};
    if (!RegisterClassExW(&window_class))
        return 0;
    const ScopeExit unregister{[&] { UnregisterClassW(name.c_str(), window_class.hInstance); }};

    const Unique<HWND, DestroyWindow> window{CreateWindowExW(
        WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOPMOST, name.c_str(), name.c_str(), WS_POPUP,
        helper.x + 1, helper.y + 1, 1, 1, nullptr, nullptr, window_class.hInstance, nullptr)};
    if (!window)
        return 0;

    // Shown in any other way, it could take the keyboard from the program that the guest is using.
    ShowWindow(window, SW_SHOWNOACTIVATE);

    if (const ComPtr<IDXGISwapChain1> swap_chain = create_swap_chain(window, helper.device))
        present_on_demand(helper, window, swap_chain);
    return 0;
}

} // namespace

// Not a Thread: failing to make one of those ends the process.
MinFrameRateCtx::MinFrameRateCtx(int32_t left, int32_t top, ComPtr<ID3D11Device> kept)
    : x(left), y(top), device(std::move(kept)),
      thread(CreateThread(nullptr, 0, min_frame_rate_thread, this, 0, nullptr))
{
}

MinFrameRateCtx::~MinFrameRateCtx()
{
    finish();
}

ComPtr<ID3D11Device> MinFrameRateCtx::finish()
{
    stop = true;
    if (thread)
        WaitForSingleObject(thread, INFINITE);
    return std::move(device);
}

bool MinFrameRateCtx::running() const
{
    return thread && WaitForSingleObject(thread, 0) == WAIT_TIMEOUT;
}
