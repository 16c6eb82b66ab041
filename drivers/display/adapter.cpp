#include "drivers/display/adapter.h"

#include "drivers/display/device.h"
#include "drivers/display/events.h"

#include <mutex>
#include <span>

struct AdapterContext {
    DeviceContext *device;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(AdapterContext, adapter_context)

namespace {

constexpr UINT CURSOR_SIZE_MAX = 512;
constexpr UINT CURSOR_SIZE_MIN = 128;

// With a hardware cursor the pointer stays out of the picture, and the capture gets it on its own.
void set_up_cursor(IDDCX_MONITOR monitor, HANDLE cursor_event)
{
    for (UINT size = CURSOR_SIZE_MAX; size >= CURSOR_SIZE_MIN; size /= 2) {
        const IDARG_IN_SETUP_HWCURSOR cursor{.CursorInfo = {.Size = sizeof(IDDCX_CURSOR_CAPS),
                                                            .ColorXorCursorSupport = IDDCX_XOR_CURSOR_SUPPORT_EMULATION,
                                                            .AlphaCursorSupport = TRUE,
                                                            .MaxX = size,
                                                            .MaxY = size},
                                             .hNewCursorDataAvailable = cursor_event};
        if (IddCxMonitorSetupHardwareCursor(monitor, &cursor) != STATUS_INVALID_PARAMETER)
            return;
    }
}

} // namespace

NTSTATUS qv_device_init(WDFDEVICE device, WDF_POWER_DEVICE_STATE)
{
    DeviceContext &context = *device_context(device);
    if (context.adapter)
        return STATUS_SUCCESS;

    IDDCX_ENDPOINT_VERSION version{.Size = sizeof version, .MajorVer = 1};
    IDDCX_ADAPTER_CAPS caps{.Size = sizeof caps,
                            .MaxMonitorsSupported = QV_MONITOR_MAX,
                            .EndPointDiagnostics = {.Size = sizeof(IDDCX_ENDPOINT_DIAGNOSTIC_INFO),
                                                    .TransmissionType = IDDCX_TRANSMISSION_TYPE_WIRED_OTHER,
                                                    .pEndPointFriendlyName = L"Morvek Virtual Display Adapter",
                                                    .pEndPointModelName = L"IddCx Based Model",
                                                    .pEndPointManufacturerName = PUBLISHER,
                                                    .pHardwareVersion = &version,
                                                    .pFirmwareVersion = &version,
                                                    .GammaSupport = IDDCX_FEATURE_IMPLEMENTATION_NONE}};

    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, AdapterContext);
    const IDARG_IN_ADAPTER_INIT in{.WdfDevice = device, .pCaps = &caps, .ObjectAttributes = &attributes};
    IDARG_OUT_ADAPTER_INIT out{};

    const NTSTATUS status = IddCxAdapterInitAsync(&in, &out);
    if (check(status, EVENT_FAILED_WITH_NTSTATUS, L"IddCxAdapterInitAsync")) {
        adapter_context(out.AdapterObject)->device = &context;
        context.adapter = out.AdapterObject;
    }
    return status;
}

NTSTATUS qv_adapter_init_finished(IDDCX_ADAPTER adapter, const IDARG_IN_ADAPTER_INIT_FINISHED *in)
{
    DeviceContext &context = *adapter_context(adapter)->device;
    std::lock_guard lock{context.lock};
    context.adapter_status = in->AdapterInitStatus;
    return STATUS_SUCCESS;
}

NTSTATUS qv_adapter_commit_modes(IDDCX_ADAPTER adapter, const IDARG_IN_COMMITMODES *in)
{
    for (const IDDCX_PATH &path : std::span{in->pPaths, in->PathCount})
        set_up_cursor(path.MonitorObject, adapter_context(adapter)->device->cursor_event);
    return STATUS_SUCCESS;
}
