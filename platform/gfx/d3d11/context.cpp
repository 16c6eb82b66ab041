// The Direct3D 11 window context: a device and a swap chain that never holds more than one frame, of the flip model
// wherever the system has it.
#include "gfx/direct3d.h"
#include "tesqua/time.h"
#include "tesqua/win32.h"

#include <d3d11.h>

#include <atomic>
#include <memory>

namespace {

// Everything that goes with the device when it is lost.
struct Core {
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> immediate;
    ComPtr<IDXGISwapChain1> swap_chain;
    // Null where the swap chain has none, and the device holds the queue to one frame instead.
    UniqueHandle waitable;
    UINT flags = DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT;

    // Null between frames.
    ComPtr<ID3D11RenderTargetView> surface;

    // Direct3D destroys objects lazily, and a window takes no second flip-model swap chain while the first exists.
    ~Core()
    {
        surface.reset();
        swap_chain.reset();
        if (immediate) {
            immediate->ClearState();
            immediate->Flush();
        }
    }
};

struct Context : GfxContext {
    HWND window = nullptr;
    bool vsync = false;
    GfxSize size;

    // Null after a failed rebuild. One whose device was refused as lost is tried again.
    std::unique_ptr<Core> core;
    bool rebuild_due = false;
    TSQ_Time last_refusal = 0;
};

Context &self(GfxContext *context)
{
    return *static_cast<Context *>(context);
}

// The swap chains tried in turn, each for the systems that lack the one before: Windows 8 and 8.1 have no flip-discard
// effect nor tearing, Windows 8 has no frame-latency waitable either, and Windows 7 has only the bit-block transfer
// model, which takes no flag. Each of them refuses what it lacks as an invalid call; any other refusal is no sign of an
// older system, and falling back on it would cost every later frame its latency.
struct SwapModel {
    DXGI_SWAP_EFFECT effect;
    UINT flags; // Those of the context's flags that the model takes.
    const char *name;
};

constexpr SwapModel SWAP_MODELS[] = {
    {DXGI_SWAP_EFFECT_FLIP_DISCARD, ~0u, "flip-discard"},
    {DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL, DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT, "flip-sequential"},
    {DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL, 0, "flip-sequential"},
    {DXGI_SWAP_EFFECT_DISCARD, 0, "bit-block transfer"},
};

// Said once for the process, not again for each window or rebuilt device.
void log_fallback(const SwapModel &model, HRESULT refusal, bool waitable)
{
    static std::atomic_flag said;
    if (said.test_and_set())
        return;
    if (&model != SWAP_MODELS)
        TSQ_Log("d3d11_ctx_init", "No flip-discard swap chain (HRESULT 0x%X); using the %s model%s",
                static_cast<unsigned>(refusal), model.name, waitable ? "" : " throttled by the device");
    else
        TSQ_Log("d3d11_ctx_init", "No frame-latency waitable; the swap chain is throttled by the device");
}

// The first swap chain that the system makes, with the flags it took left in the core; logged under the initialisation.
ComPtr<IDXGISwapChain1> create_swap_chain(Core &core, const ComPtr<IDXGIFactory2> &factory, HWND window, GfxSize size)
{
    constexpr const char *CALLER = "d3d11_ctx_init";
    ComPtr<IDXGISwapChain1> chain;
    const SwapModel *model = SWAP_MODELS;
    HRESULT refusal = S_OK, result = S_OK;
    for (; model != std::end(SWAP_MODELS); model++) {
        const DXGI_SWAP_CHAIN_DESC1 desc = direct3d_swap_chain_desc(size, core.flags & model->flags, model->effect);
        result = factory->CreateSwapChainForHwnd(core.device, window, &desc, nullptr, nullptr, chain.put());
        if (SUCCEEDED(result) || result != DXGI_ERROR_INVALID_CALL)
            break;
        if (model == SWAP_MODELS)
            refusal = result;
    }
    if (!succeeded(result, "IDXGIFactory2_CreateSwapChainForHwnd", CALLER))
        return {};
    core.flags &= model->flags;

    // Its maximum latency is the swap chain's own when it has a waitable, and the device's when not.
    ComPtr<IDXGISwapChain2> chain2;
    if ((core.flags & DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT) && SUCCEEDED(chain.query(chain2)))
        core.waitable.reset(chain2->GetFrameLatencyWaitableObject());
    const bool waitable = static_cast<bool>(core.waitable);
    if (waitable && !succeeded(chain2->SetMaximumFrameLatency(1), "IDXGISwapChain2_SetMaximumFrameLatency", CALLER))
        return {};
    if (model != SWAP_MODELS || !waitable)
        log_fallback(*model, refusal, waitable);
    return chain;
}

bool d3d11_ctx_init(Context &context)
{
    context.core.reset();
    auto core = std::make_unique<Core>();

    ComPtr<IDXGIDevice2> dxgi_device;
    ComPtr<IDXGIAdapter> adapter;
    ComPtr<IDXGIFactory2> factory;
    const HRESULT made = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                           core->device.put(), nullptr, core->immediate.put());
    if (direct3d_device_lost(made, "D3D11CreateDevice")) {
        context.rebuild_due = true;
        context.last_refusal = TSQ_GetTime();
        return false;
    }
    if (!succeeded(made, "D3D11CreateDevice") ||
        !succeeded(core->device.query(dxgi_device), "ID3D11Device_QueryInterface") ||
        !succeeded(dxgi_device->GetParent(COM_OUT(adapter)), "IDXGIDevice2_GetParent") ||
        !succeeded(adapter->GetParent(COM_OUT(factory)), "IDXGIAdapter_GetParent"))
        return false;

    if (direct3d_supports_tearing(factory))
        core->flags |= DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING;

    const GfxSize size = direct3d_client_size(context.window);
    core->swap_chain = create_swap_chain(*core, factory, context.window, size);
    if (!core->swap_chain ||
        (!core->waitable &&
         !succeeded(dxgi_device->SetMaximumFrameLatency(1), "IDXGIDevice1_SetMaximumFrameLatency")) ||
        !succeeded(factory->MakeWindowAssociation(context.window, DXGI_MWA_NO_WINDOW_CHANGES),
                   "IDXGIFactory2_MakeWindowAssociation") ||
        (core->waitable && !direct3d_wait_for_frame(core->waitable)))
        return false;

    context.core = std::move(core);
    context.size = size;
    return true;
}

void d3d11_ctx_refresh(Context &context)
{
    const GfxSize size = direct3d_client_size(context.window);
    if (size == context.size)
        return;

    // A bound view would keep its buffer, and with it the old size.
    Core &core = *context.core;
    core.immediate->OMSetRenderTargets(0, nullptr, nullptr);

    const HRESULT result = core.swap_chain->ResizeBuffers(0, size.width, size.height, DXGI_FORMAT_UNKNOWN, core.flags);
    if (SUCCEEDED(result))
        context.size = size;
    else if (direct3d_device_lost(result, "IDXGISwapChain2_ResizeBuffers"))
        d3d11_ctx_init(context);
}

GfxContext *tsq_d3d11_ctx_create(void *native_window, bool vsync)
{
    auto context = std::make_unique<Context>();
    context->window = static_cast<HWND>(native_window);
    context->vsync = vsync;
    return d3d11_ctx_init(*context) ? context.release() : nullptr;
}

void tsq_d3d11_ctx_present(GfxContext *opaque)
{
    Context &context = self(opaque);
    Core *core = context.core.get();
    if (!core || !core->surface)
        return;

    const bool tear = !context.vsync && (core->flags & DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING);
    const HRESULT result = core->swap_chain->Present(tear ? 0 : 1, tear ? DXGI_PRESENT_ALLOW_TEARING : 0);
    core->surface.reset();

    if (direct3d_device_lost(result, "IDXGISwapChain2_Present"))
        d3d11_ctx_init(context);
    else if (core->waitable)
        direct3d_wait_for_frame(core->waitable);
}

GfxSize tsq_d3d11_ctx_get_size(GfxContext *context)
{
    return self(context).size;
}

GfxDevice tsq_d3d11_ctx_get_device(GfxContext *context)
{
    return self(context).core ? self(context).core->device.get() : nullptr;
}

GfxDeviceContext tsq_d3d11_ctx_get_context(GfxContext *context)
{
    return self(context).core->immediate.get();
}

GfxSurface tsq_d3d11_ctx_get_surface(GfxContext *opaque)
{
    Context &context = self(opaque);
    if (!context.core->surface)
        d3d11_ctx_refresh(context);
    if (!context.core)
        return nullptr;

    Core &core = *context.core;
    ComPtr<ID3D11Resource> buffer;
    if (!core.surface && succeeded(core.swap_chain->GetBuffer(0, COM_OUT(buffer)), "IDXGISwapChain2_GetBuffer"))
        succeeded(core.device->CreateRenderTargetView(buffer, nullptr, core.surface.put()),
                  "ID3D11Device_CreateRenderTargetView");
    return core.surface.get();
}

// The runtime itself keeps what pending commands use.
void tsq_d3d11_ctx_flush(GfxContext *) {}

// A lost device is replaced where the loss is noticed; this only tries again after a device was refused as lost.
void tsq_d3d11_ctx_recover(GfxContext *opaque)
{
    Context &context = self(opaque);
    if (!context.core && ms_since(context.last_refusal) > DIRECT3D_REBUILD_RETRY_MS &&
        std::exchange(context.rebuild_due, false))
        d3d11_ctx_init(context);
}

} // namespace

const GfxContextOps D3D11_CONTEXT_OPS = {
    .create = tsq_d3d11_ctx_create,
    .destroy = gfx_destroy<Context>,
    .present = tsq_d3d11_ctx_present,
    .get_size = tsq_d3d11_ctx_get_size,
    .get_device = tsq_d3d11_ctx_get_device,
    .get_device_context = tsq_d3d11_ctx_get_context,
    .get_surface = tsq_d3d11_ctx_get_surface,
    .lock = gfx_no_lock,
    .unlock = gfx_no_unlock,
    .flush = tsq_d3d11_ctx_flush,
    .recover = tsq_d3d11_ctx_recover,
};
