#include "drivers/display/monitor.h"

#include "drivers/display/events.h"
#include "drivers/display/swapchain.h"

#include <d3d11.h>
#include <dxgi1_5.h>

struct MonitorContext {
    WDFOBJECT processor;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(MonitorContext, monitor_context)

namespace {

constexpr NTSTATUS ABANDON_SWAPCHAIN = STATUS_GRAPHICS_INDIRECT_DISPLAY_ABANDON_SWAPCHAIN;

ComPtr<IDXGIDevice> qv_dxgi_device_create(LUID render_adapter)
{
    const auto ok = [scope = __func__](HRESULT result, const wchar_t *call) {
        return check(result, EVENT_FAILED_WITH_HRESULT, call, scope);
    };

    ComPtr<IDXGIFactory5> factory;
    ComPtr<IDXGIAdapter> adapter;
    ComPtr<ID3D11Device> device;
    ComPtr<IDXGIDevice> dxgi_device;
    if (ok(CreateDXGIFactory2(0, COM_OUT(factory)), L"CreateDXGIFactory2") &&
        ok(factory->EnumAdapterByLuid(render_adapter, COM_OUT(adapter)), L"IDXGIFactory5_EnumAdapterByLuid") &&
        ok(D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0,
                             D3D11_SDK_VERSION, device.put(), nullptr, nullptr),
           L"D3D11CreateDevice"))
        ok(device.query(dxgi_device), L"ID3D11Device_QueryInterface");
    return dxgi_device;
}

NTSTATUS create_monitor(IDDCX_ADAPTER adapter, uint32_t index, MonitorSlot &slot)
{
    IDDCX_MONITOR_INFO info{.Size = sizeof info,
                            .MonitorType = DISPLAYCONFIG_OUTPUT_TECHNOLOGY_DISPLAYPORT_EXTERNAL,
                            .ConnectorIndex = index,
                            .MonitorDescription = {.Size = sizeof(IDDCX_MONITOR_DESCRIPTION),
                                                   .Type = IDDCX_MONITOR_DESCRIPTION_TYPE_EDID,
                                                   .DataSize = sizeof slot.edid,
                                                   .pData = slot.edid.data()}};
    CoCreateGuid(&info.MonitorContainerId);

    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, MonitorContext);
    const IDARG_IN_MONITORCREATE in{.ObjectAttributes = &attributes, .pMonitorInfo = &info};
    IDARG_OUT_MONITORCREATE out{};

    const NTSTATUS status = IddCxMonitorCreate(adapter, &in, &out);
    if (NT_SUCCESS(status)) {
        slot.monitor = out.MonitorObject;
        slot.added = TSQ_GetTime();
    }
    return status;
}

} // namespace

NTSTATUS qv_monitor_add(IDDCX_ADAPTER adapter, uint32_t index, MonitorSlot &slot)
{
    if (slot.monitor)
        return STATUS_INVALID_PARAMETER;
    events.write(EVENT_MONITOR_REQUESTED, adapter, index);

    NTSTATUS status = create_monitor(adapter, index, slot);
    if (check(status, EVENT_FAILED_WITH_HRESULT, L"IddCxMonitorCreate")) {
        IDARG_OUT_MONITORARRIVAL arrival;
        status = IddCxMonitorArrival(slot.monitor, &arrival);
        if (!check(status, EVENT_FAILED_WITH_HRESULT, L"IddCxMonitorArrival"))
            WdfObjectDelete(std::exchange(slot.monitor, nullptr));
    }

    events.write(EVENT_MONITOR_CREATED, adapter, index, slot.monitor, status,
                 slot.monitor ? monitor_context(slot.monitor) : nullptr);
    return status;
}

NTSTATUS qv_monitor_remove(MonitorSlot &slot)
{
    IDDCX_MONITOR monitor = std::exchange(slot.monitor, nullptr);
    if (!monitor)
        return STATUS_SUCCESS;

    const NTSTATUS status = IddCxMonitorDeparture(monitor);
    if (!check(status, EVENT_FAILED_WITH_NTSTATUS, L"IddCxMonitorDeparture"))
        WdfObjectDelete(monitor);
    return status;
}

NTSTATUS qv_monitor_assign_swapchain(IDDCX_MONITOR monitor, const IDARG_IN_SETSWAPCHAIN *in)
{
    qv_monitor_unassign_swapchain(monitor);

    ComPtr<IDXGIDevice> device = qv_dxgi_device_create(in->RenderAdapterLuid);
    if (!device) {
        WppTracePoint(TRACE_RENDER_DEVICE, ABANDON_SWAPCHAIN);
        return ABANDON_SWAPCHAIN;
    }
    const NTSTATUS status = qv_swapchain_processor_start(monitor, in->hSwapChain, in->hNextSurfaceAvailable,
                                                         std::move(device), monitor_context(monitor)->processor);
    if (NT_SUCCESS(status))
        return status;
    WppTracePoint(TRACE_SWAPCHAIN_START, status);
    return ABANDON_SWAPCHAIN;
}

NTSTATUS qv_monitor_unassign_swapchain(IDDCX_MONITOR monitor)
{
    if (WDFOBJECT processor = std::exchange(monitor_context(monitor)->processor, nullptr))
        WdfObjectDelete(processor);
    return STATUS_SUCCESS;
}
