// The Direct3D 12 window context. Its one command list is always open, and presenting waits until the device has run
// it, so the renderers may rewrite their buffers and descriptors in the next frame without further checks.
#include "gfx/d3d12/resources.h"
#include "tesqua/time.h"

#include <memory>

namespace {

struct BackBuffer {
    ComPtr<ID3D12Resource> resource;
    D3D12_CPU_DESCRIPTOR_HANDLE view = {};
};

using BackBuffers = std::array<BackBuffer, DIRECT3D_BUFFER_COUNT>;

// Everything that goes with the device when it is lost.
struct Core {
    ComPtr<ID3D12Device> device;
    ComPtr<ID3D12CommandQueue> queue;
    ComPtr<ID3D12CommandAllocator> allocator;
    ComPtr<ID3D12GraphicsCommandList> list;
    ComPtr<ID3D12Fence> fence;
    uint64_t fence_value = 0;
    D3D12Heap views;
    ComPtr<IDXGISwapChain3> swap_chain;
    UniqueHandle waitable;
    UINT flags = DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT; // With tearing where the system has it.

    // Empty after a failed resize.
    BackBuffers buffers;

    // Null between frames.
    BackBuffer *current = nullptr;
};

struct Context : GfxContext {
    // Windows before 10 has no Direct3D 12, and Windows before 8.1 not this factory, so both are found at run time.
    // The libraries outlast the core.
    UniqueModule d3d12;
    UniqueModule dxgi;
    PFN_D3D12_CREATE_DEVICE create_device = nullptr;
    decltype(&CreateDXGIFactory2) create_factory = nullptr;

    HWND window = nullptr;
    bool vsync = false;
    GfxSize size;

    // A process has one device for an adapter, which cannot be made again while the renderers, or another window,
    // still hold on to the lost one. So a loss only drops the core, and the rebuild comes when they have let go.
    std::unique_ptr<Core> core;
    bool rebuild_due = false;
    TSQ_Time last_refusal = 0;
};

Context &self(GfxContext *context)
{
    return *static_cast<Context *>(context);
}

void lose_core(Context &context)
{
    context.core.reset();
    context.rebuild_due = true;
}

bool d3d12_core_refresh_buffers(Core &core)
{
    const D3D12_RENDER_TARGET_VIEW_DESC desc = {
        .Format = DIRECT3D_SURFACE_FORMAT,
        .ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2D,
    };
    BackBuffers buffers;
    for (UINT i = 0; i < buffers.size(); i++) {
        if (!succeeded(core.swap_chain->GetBuffer(i, COM_OUT(buffers[i].resource)), "IDXGISwapChain3_GetBuffer"))
            return false;
        buffers[i].view = core.views.cpu(i);
        core.device->CreateRenderTargetView(buffers[i].resource, &desc, buffers[i].view);
    }
    core.buffers = std::move(buffers);
    return true;
}

bool create_device(Context &context, Core &core, const char *function = __builtin_FUNCTION())
{
    const HRESULT result = context.create_device(nullptr, D3D_FEATURE_LEVEL_11_0, COM_OUT(core.device));
    if (!direct3d_device_lost(result, "D3D12CreateDevice", function))
        return succeeded(result, "D3D12CreateDevice", function);

    context.rebuild_due = true;
    context.last_refusal = TSQ_GetTime();
    return false;
}

bool create_commands(Core &core, const char *function = __builtin_FUNCTION())
{
    constexpr D3D12_COMMAND_LIST_TYPE DIRECT = D3D12_COMMAND_LIST_TYPE_DIRECT;
    const D3D12_COMMAND_QUEUE_DESC queue = {.Type = DIRECT};
    return succeeded(core.device->CreateCommandQueue(&queue, COM_OUT(core.queue)), "ID3D12Device_CreateCommandQueue",
                     function) &&
           succeeded(core.device->CreateCommandAllocator(DIRECT, COM_OUT(core.allocator)),
                     "ID3D12Device_CreateCommandAllocator", function) &&
           succeeded(core.device->CreateCommandList(0, DIRECT, core.allocator, nullptr, COM_OUT(core.list)),
                     "ID3D12Device_CreateCommandList", function) &&
           d3d12_heap_create(core.views, core.device, D3D12_DESCRIPTOR_HEAP_TYPE_RTV, DIRECT3D_BUFFER_COUNT,
                             function) &&
           succeeded(core.device->CreateFence(0, D3D12_FENCE_FLAG_NONE, COM_OUT(core.fence)),
                     "ID3D12Device_CreateFence", function);
}

bool d3d12_core_init(Context &context)
{
    auto core = std::make_unique<Core>();
    const GfxSize size = direct3d_client_size(context.window);
    ComPtr<IDXGIFactory2> factory;
    ComPtr<IDXGISwapChain1> chain;
    if (!succeeded(context.create_factory(0, COM_OUT(factory)), "CreateDXGIFactory2") ||
        !create_device(context, *core) || !create_commands(*core))
        return false;

    if (direct3d_supports_tearing(factory))
        core->flags |= DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING;
    const DXGI_SWAP_CHAIN_DESC1 desc = direct3d_swap_chain_desc(size, core->flags);
    if (!succeeded(factory->CreateSwapChainForHwnd(core->queue, context.window, &desc, nullptr, nullptr, chain.put()),
                   "IDXGIFactory2_CreateSwapChainForHwnd") ||
        !succeeded(chain.query(core->swap_chain), "IDXGISwapChain1_QueryInterface"))
        return false;

    core->waitable.reset(core->swap_chain->GetFrameLatencyWaitableObject());
    if (!core->waitable) {
        TSQ_Log(__func__, "'IDXGISwapChain3_GetFrameLatencyWaitableObject' failed");
        return false;
    }
    if (!succeeded(core->swap_chain->SetMaximumFrameLatency(1), "IDXGISwapChain3_SetMaximumFrameLatency") ||
        !succeeded(factory->MakeWindowAssociation(context.window, DXGI_MWA_NO_WINDOW_CHANGES),
                   "IDXGIFactory2_MakeWindowAssociation") ||
        !d3d12_core_refresh_buffers(*core) || !direct3d_wait_for_frame(core->waitable))
        return false;

    context.core = std::move(core);
    context.size = size;
    return true;
}

// True when there are buffers of the window's size.
bool d3d12_ctx_refresh(Context &context)
{
    Core &core = *context.core;
    const GfxSize size = direct3d_client_size(context.window);
    if (size == context.size && core.buffers[0].resource)
        return true;

    core.buffers = {};
    const HRESULT result = core.swap_chain->ResizeBuffers(0, size.width, size.height, DXGI_FORMAT_UNKNOWN, core.flags);
    if (direct3d_device_lost(result, "IDXGISwapChain3_ResizeBuffers"))
        lose_core(context);
    if (FAILED(result) || !d3d12_core_refresh_buffers(core))
        return false;

    context.size = size;
    return true;
}

bool execute(Core &core, const char *function = __builtin_FUNCTION())
{
    if (!succeeded(core.list->Close(), "ID3D12GraphicsCommandList_Close", function))
        return false;

    ID3D12CommandList *list = core.list;
    core.queue->ExecuteCommandLists(1, &list);
    return true;
}

// Waits until the queue is empty, and opens the list again.
bool finish(Core &core, const char *function = __builtin_FUNCTION())
{
    const uint64_t value = ++core.fence_value;
    if (!succeeded(core.queue->Signal(core.fence, value), "ID3D12CommandQueue_Signal", function))
        return false;
    if (core.fence->GetCompletedValue() < value &&
        !succeeded(core.fence->SetEventOnCompletion(value, nullptr), "ID3D12Fence_SetEventOnCompletion", function))
        return false;

    succeeded(core.allocator->Reset(), "ID3D12CommandAllocator_Reset", function);
    succeeded(core.list->Reset(core.allocator, nullptr), "ID3D12GraphicsCommandList_Reset", function);
    return true;
}

bool load_libraries(Context &context, const char *function = __builtin_FUNCTION())
{
    context.d3d12 = load_system_library(L"d3d12.dll");
    context.dxgi = load_system_library(L"dxgi.dll");
    if (context.d3d12 && context.dxgi && resolve(context.d3d12, "D3D12CreateDevice", context.create_device) &&
        resolve(context.dxgi, "CreateDXGIFactory2", context.create_factory))
        return true;
    TSQ_Log(function, "'d3d12.dll' or 'CreateDXGIFactory2' not found");
    return false;
}

GfxContext *tsq_d3d12_ctx_create(void *native_window, bool vsync)
{
    auto context = std::make_unique<Context>();
    context->window = static_cast<HWND>(native_window);
    context->vsync = vsync;
    return load_libraries(*context) && d3d12_core_init(*context) ? context.release() : nullptr;
}

// A list that cannot be run or waited for is of no more use than a lost device, and is treated as one.
void tsq_d3d12_ctx_present(GfxContext *opaque)
{
    Context &context = self(opaque);
    if (!context.core || !context.core->current)
        return;

    Core &core = *context.core;
    d3d12_transition(core.list, std::exchange(core.current, nullptr)->resource, D3D12_RESOURCE_STATE_RENDER_TARGET,
                     D3D12_RESOURCE_STATE_PRESENT);
    if (!execute(core)) {
        lose_core(context);
        return;
    }

    const bool tear = !context.vsync && (core.flags & DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING);
    const HRESULT result = core.swap_chain->Present(tear ? 0 : 1, tear ? DXGI_PRESENT_ALLOW_TEARING : 0);
    const bool lost = direct3d_device_lost(result, "IDXGISwapChain3_Present");
    if (finish(core) && !lost)
        direct3d_wait_for_frame(core.waitable);
    else
        lose_core(context);
}

void tsq_d3d12_ctx_flush(GfxContext *opaque)
{
    Context &context = self(opaque);
    if (context.core && context.core->current && !(execute(*context.core) && finish(*context.core)))
        lose_core(context);
}

void tsq_d3d12_ctx_recover(GfxContext *opaque)
{
    Context &context = self(opaque);
    if (ms_since(context.last_refusal) > DIRECT3D_REBUILD_RETRY_MS && std::exchange(context.rebuild_due, false))
        d3d12_core_init(context);
}

GfxSize tsq_d3d12_ctx_get_size(GfxContext *context)
{
    return self(context).size;
}

GfxDevice tsq_d3d12_ctx_get_device(GfxContext *context)
{
    return self(context).core ? self(context).core->device.get() : nullptr;
}

GfxDeviceContext tsq_d3d12_ctx_get_context(GfxContext *context)
{
    return self(context).core->list.get();
}

GfxSurface tsq_d3d12_ctx_get_surface(GfxContext *opaque)
{
    Context &context = self(opaque);
    Core &core = *context.core;
    if (!core.current) {
        if (!d3d12_ctx_refresh(context))
            return nullptr;
        core.current = &core.buffers[core.swap_chain->GetCurrentBackBufferIndex()];
        d3d12_transition(core.list, core.current->resource, D3D12_RESOURCE_STATE_PRESENT,
                         D3D12_RESOURCE_STATE_RENDER_TARGET);
    }
    return &core.current->view;
}

} // namespace

const GfxContextOps D3D12_CONTEXT_OPS = {
    .create = tsq_d3d12_ctx_create,
    .destroy = gfx_destroy<Context>,
    .present = tsq_d3d12_ctx_present,
    .get_size = tsq_d3d12_ctx_get_size,
    .get_device = tsq_d3d12_ctx_get_device,
    .get_device_context = tsq_d3d12_ctx_get_context,
    .get_surface = tsq_d3d12_ctx_get_surface,
    .lock = gfx_no_lock,
    .unlock = gfx_no_unlock,
    .flush = tsq_d3d12_ctx_flush,
    .recover = tsq_d3d12_ctx_recover,
};
