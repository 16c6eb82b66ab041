#include "drivers/display/swapchain.h"

#include "drivers/display/events.h"

#include <avrt.h>

#include <memory>

struct SwapChainProcessor {
    IDDCX_SWAPCHAIN swap_chain;
    HANDLE new_frame;
    ComPtr<IDXGIDevice> device;
    UniqueHandle terminate;
    UniqueHandle thread;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(SwapChainProcessor, swapchain_processor)

namespace {

constexpr DWORD FRAME_WAIT_MS = 100;

// False when the thread is to end.
bool await_frame(const SwapChainProcessor &processor, DWORD timeout_ms)
{
    const HANDLE wakers[] = {processor.terminate, processor.new_frame};
    const DWORD result = WaitForMultipleObjects(std::size(wakers), wakers, FALSE, timeout_ms);
    if (result == WAIT_FAILED)
        WppTracePoint(TRACE_FRAME_WAIT, HRESULT_FROM_WIN32(GetLastError()));
    return result == WAIT_OBJECT_0 + 1 || result == WAIT_TIMEOUT;
}

bool pass_frame(const SwapChainProcessor &processor)
{
    IDARG_OUT_RELEASEANDACQUIREBUFFER frame{};
    const HRESULT result = IddCxSwapChainReleaseAndAcquireBuffer(processor.swap_chain, &frame);
    if (FAILED(result))
        return result == E_PENDING && await_frame(processor, FRAME_WAIT_MS);

    // Frames that never run dry must not keep the thread from ending.
    frame.MetaData.pSurface->Release();
    return SUCCEEDED(IddCxSwapChainFinishedProcessingFrame(processor.swap_chain)) && await_frame(processor, 0);
}

// However the loop ends, the swap chain is deleted here: Windows hands the monitor a new one only once the driver has
// deleted the old, so a swap chain kept after a failed frame would leave the monitor frozen until the next mode change.
DWORD WINAPI qv_swapchain_thread(void *opaque)
{
    auto &processor = *static_cast<SwapChainProcessor *>(opaque);
    DWORD task_index = 0;
    const Unique<HANDLE, AvRevertMmThreadCharacteristics> task{
        AvSetMmThreadCharacteristicsW(L"Distribution", &task_index)};

    const IDARG_IN_SWAPCHAINSETDEVICE in{processor.device};
    for (bool running = SUCCEEDED(IddCxSwapChainSetDevice(processor.swap_chain, &in)); running;)
        running = pass_frame(processor);

    processor.device.reset();
    WdfObjectDelete(processor.swap_chain);
    return 0;
}

void qv_swapchain_processor_cleanup(WDFOBJECT object)
{
    SwapChainProcessor &processor = *swapchain_processor(object);

    // The thread deletes the swap chain as it ends. Without a thread the assignment has failed, and the swap chain is
    // still the system's.
    if (processor.thread) {
        SetEvent(processor.terminate);
        WaitForSingleObject(processor.thread, INFINITE);
    }
    std::destroy_at(&processor);
}

} // namespace

NTSTATUS qv_swapchain_processor_start(IDDCX_MONITOR monitor, IDDCX_SWAPCHAIN swap_chain, HANDLE new_frame,
                                      ComPtr<IDXGIDevice> device, WDFOBJECT &object)
{
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, SwapChainProcessor);
    attributes.ParentObject = monitor;
    attributes.EvtCleanupCallback = qv_swapchain_processor_cleanup;

    Unique<WDFOBJECT, WdfObjectDelete> made;
    if (const NTSTATUS status = WdfObjectCreate(&attributes, made.put()); !NT_SUCCESS(status))
        return status;

    SwapChainProcessor &processor =
        *std::construct_at(swapchain_processor(made), swap_chain, new_frame, std::move(device));
    processor.terminate.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!processor.terminate)
        return STATUS_INSUFFICIENT_RESOURCES;

    processor.thread.reset(CreateThread(nullptr, 0, qv_swapchain_thread, &processor, 0, nullptr));
    if (!processor.thread)
        return STATUS_NO_MEMORY;

    object = made.release();
    return STATUS_SUCCESS;
}
