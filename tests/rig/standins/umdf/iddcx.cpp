// The indirect display class extension. Its swap chains hand out a real texture of the device that the driver made. As
// Windows does, it gives a monitor no new swap chain before the driver has deleted one that it took and that failed,
// and takes any failure of the assign callback but the abandoning of the swap chain for a bug check.

#include "tesqua/win32.h"
#include "umdf.h"

#include <d3d11.h>

#include <set>

namespace {

struct Monitor : Object {
    UINT index;
    std::vector<uint8_t> edid;
    bool arrived;

    void on_delete() override;
};

struct SwapChain : Object {
    UniqueHandle next_surface{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    ComPtr<ID3D11Device> render_device;
    ComPtr<IDXGIResource> surface;
    std::atomic<int> waiting;
    std::atomic<bool> abandoned;
    std::atomic<bool> gone;
    bool taken;
    int finished;

    // Reports what the driver has left of its references.
    void on_delete() override
    {
        gone = true;
        const ULONG surfaces = surface ? surface.release()->Release() : 0;
        const ULONG devices = render_device ? render_device.release()->Release() : 0;
        report("swap chain deleted with %lu references", surfaces + devices);
    }
};

IDDCX_ADAPTER adapter;
IDDCX_MONITOR monitors[16];
SwapChain *swap_chain; // The latest.
UINT largest_cursor;
auto &containers = *new std::set<std::string>;

void Monitor::on_delete()
{
    monitors[index] = nullptr;
    if (arrived)
        desktop_unplug(index);
    report("monitor %u %s", index, arrived ? "departed" : "discarded");
}

std::string describe(const DISPLAYCONFIG_VIDEO_SIGNAL_INFO &signal, UINT divider)
{
    const auto [width, height] = signal.activeSize;
    const UINT hz = signal.vSyncFreq.Numerator / signal.vSyncFreq.Denominator;
    if (signal.pixelRate != UINT64{signal.totalSize.cx} * signal.totalSize.cy * hz ||
        signal.hSyncFreq.Numerator / signal.hSyncFreq.Denominator != signal.totalSize.cy * hz ||
        signal.videoStandard != (divider << 16 | 255) ||
        signal.scanLineOrdering != DISPLAYCONFIG_SCANLINE_ORDERING_PROGRESSIVE)
        contract_broken("the signal of %ux%u at %u Hz does not add up", width, height, hz);
    return std::to_string(width) + "x" + std::to_string(height) + "@" + std::to_string(hz);
}

LUID first_adapter()
{
    ComPtr<IDXGIFactory1> factory;
    ComPtr<IDXGIAdapter> first;
    DXGI_ADAPTER_DESC desc;
    if (FAILED(CreateDXGIFactory1(COM_OUT(factory))) || FAILED(factory->EnumAdapters(0, first.put())) ||
        FAILED(first->GetDesc(&desc)))
        contract_broken("there is no adapter to render on");
    return desc.AdapterLuid;
}

} // namespace

void adapter_finish_init()
{
    const IDARG_IN_ADAPTER_INIT_FINISHED in{injected_failure()};
    device->idd.EvtIddCxAdapterInitFinished(adapter, &in);
}

void adapter_commit_modes(UINT index, UINT cursor)
{
    largest_cursor = cursor;
    IDDCX_PATH path{sizeof path, monitors[index]};
    const IDARG_IN_COMMITMODES in{1, &path};
    device->idd.EvtIddCxAdapterCommitModes(adapter, &in);
}

void monitor_report_modes(UINT index, UINT capacity)
{
    std::vector<IDDCX_MONITOR_MODE> modes(capacity + 1);
    std::vector<IDDCX_TARGET_MODE> targets(capacity + 1);
    const IDARG_IN_PARSEMONITORDESCRIPTION parse{{}, capacity, modes.data()};
    const IDARG_IN_QUERYTARGETMODES query{capacity, targets.data()};
    IDARG_OUT_PARSEMONITORDESCRIPTION parsed;
    IDARG_OUT_QUERYTARGETMODES queried;
    device->idd.EvtIddCxParseMonitorDescription(&parse, &parsed);
    device->idd.EvtIddCxMonitorQueryTargetModes(monitors[index], &query, &queried);
    if (modes.back().Size || targets.back().Size)
        contract_broken("more than %u modes were written", capacity);

    for (size_t i = 0; modes[i].Size == sizeof modes[i] && targets[i].Size == sizeof targets[i]; i++)
        report("mode %s %s", describe(modes[i].MonitorVideoSignalInfo, 0).c_str(),
               describe(targets[i].TargetVideoSignalInfo.targetVideoSignalInfo, 1).c_str());
    report("%u modes, %u targets, preferred %u", parsed.MonitorModeBufferOutputCount,
           queried.TargetModeBufferOutputCount, parsed.PreferredMonitorModeIdx);
}

void monitor_assign_swap_chain(UINT index, bool on_real_adapter)
{
    if (swap_chain && swap_chain->taken && swap_chain->abandoned)
        while (!swap_chain->gone)
            SleepEx(5, FALSE);

    IDARG_IN_SETSWAPCHAIN in{.RenderAdapterLuid = on_real_adapter ? first_adapter() : LUID{0xBAD, 0xBAD}};
    swap_chain = &make_object<SwapChain>(&in.hSwapChain, nullptr, nullptr);
    in.hNextSurfaceAvailable = swap_chain->next_surface;
    const NTSTATUS status = device->idd.EvtIddCxMonitorAssignSwapChain(monitors[index], &in);
    if (!NT_SUCCESS(status) && status != STATUS_GRAPHICS_INDIRECT_DISPLAY_ABANDON_SWAPCHAIN)
        contract_broken("the assign callback failed with %08lX", status);
    swap_chain->taken = NT_SUCCESS(status);
    report("assigned %08lX", status);
}

void monitor_unassign_swap_chain(UINT index)
{
    device->idd.EvtIddCxMonitorUnassignSwapChain(monitors[index]);
}

void swap_chain_present(int frames)
{
    swap_chain->waiting += frames;
    SetEvent(swap_chain->next_surface);
}

void swap_chain_abandon()
{
    swap_chain->abandoned = true;
}

NTSTATUS IddCxDeviceInitConfig(PWDFDEVICE_INIT init, const IDD_CX_CLIENT_CONFIG *config)
{
    init->idd = *config;
    return STATUS_SUCCESS;
}

NTSTATUS IddCxDeviceInitialize(WDFDEVICE)
{
    return injected_failure();
}

NTSTATUS IddCxAdapterInitAsync(const IDARG_IN_ADAPTER_INIT *in, IDARG_OUT_ADAPTER_INIT *out)
{
    if (NTSTATUS status = injected_failure())
        return status;
    if (adapter || in->pCaps->MaxMonitorsSupported > std::size(monitors))
        contract_broken("a second adapter, or one with too many monitors");

    make_object<Object>(&adapter, in->ObjectAttributes, &live_object(in->WdfDevice));
    out->AdapterObject = adapter;
    return STATUS_SUCCESS;
}

NTSTATUS IddCxMonitorCreate(IDDCX_ADAPTER parent, const IDARG_IN_MONITORCREATE *in, IDARG_OUT_MONITORCREATE *out)
{
    if (NTSTATUS status = injected_failure())
        return status;

    const IDDCX_MONITOR_INFO &info = *in->pMonitorInfo;
    if (info.ConnectorIndex >= std::size(monitors) || monitors[info.ConnectorIndex] ||
        !containers.insert(hex(&info.MonitorContainerId, sizeof(GUID))).second)
        contract_broken("connector %u or its container id is taken", info.ConnectorIndex);

    auto &monitor = make_object<Monitor>(&out->MonitorObject, in->ObjectAttributes, &live_object(parent));
    const auto *edid = static_cast<const uint8_t *>(info.MonitorDescription.pData);
    monitor.index = info.ConnectorIndex;
    monitor.edid.assign(edid, edid + info.MonitorDescription.DataSize);
    monitors[monitor.index] = out->MonitorObject;
    return STATUS_SUCCESS;
}

NTSTATUS IddCxMonitorArrival(IDDCX_MONITOR handle, IDARG_OUT_MONITORARRIVAL *)
{
    if (NTSTATUS status = injected_failure())
        return status;

    auto &monitor = object_of<Monitor>(handle);
    monitor.arrived = true;
    desktop_plug(monitor.index, monitor.edid.data());
    report("monitor %u arrived %s", monitor.index, hex(monitor.edid.data(), monitor.edid.size()).c_str());
    return STATUS_SUCCESS;
}

NTSTATUS IddCxMonitorDeparture(IDDCX_MONITOR monitor)
{
    if (NTSTATUS status = injected_failure())
        return status;
    WdfObjectDelete(monitor);
    return STATUS_SUCCESS;
}

NTSTATUS IddCxMonitorSetupHardwareCursor(IDDCX_MONITOR monitor, const IDARG_IN_SETUP_HWCURSOR *in)
{
    if (!ResetEvent(in->hNewCursorDataAvailable))
        contract_broken("a cursor without an event");
    report("cursor %ux%u on monitor %u", in->CursorInfo.MaxX, in->CursorInfo.MaxY, object_of<Monitor>(monitor).index);
    return in->CursorInfo.MaxX <= largest_cursor ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}

HRESULT IddCxSwapChainSetDevice(IDDCX_SWAPCHAIN handle, const IDARG_IN_SWAPCHAINSETDEVICE *in)
{
    auto &chain = object_of<SwapChain>(handle);
    const D3D11_TEXTURE2D_DESC desc{64, 64, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}};
    ComPtr<ID3D11Texture2D> texture;
    if (FAILED(in->pDevice->QueryInterface(COM_OUT(chain.render_device))) ||
        FAILED(chain.render_device->CreateTexture2D(&desc, nullptr, texture.put())))
        contract_broken("the driver's device makes no texture");
    return texture.query(chain.surface);
}

HRESULT IddCxSwapChainReleaseAndAcquireBuffer(IDDCX_SWAPCHAIN handle, IDARG_OUT_RELEASEANDACQUIREBUFFER *out)
{
    auto &chain = object_of<SwapChain>(handle);
    if (chain.abandoned) {
        report("swap chain lost");
        return DXGI_ERROR_ACCESS_LOST;
    }
    if (chain.waiting == 0)
        return E_PENDING;

    chain.waiting--;
    out->MetaData.pSurface = com_share(chain.surface.get()).release();
    return S_OK;
}

HRESULT IddCxSwapChainFinishedProcessingFrame(IDDCX_SWAPCHAIN handle)
{
    auto &chain = object_of<SwapChain>(handle);
    chain.finished++;
    if (chain.waiting == 0)
        report("%d frames finished", chain.finished);
    return S_OK;
}
