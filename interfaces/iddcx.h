// As much of the indirect display class extension as the virtual display driver uses. The names are the driver kit's;
// of the layouts, only those with an assertion are: see docs/drivers.md.
#pragma once

#include "interfaces/wdf.h"

#include <dxgi.h>

#include <cstddef>

using IDDCX_ADAPTER = struct IDDCX_ADAPTER__ *;
using IDDCX_MONITOR = struct IDDCX_MONITOR__ *;
using IDDCX_SWAPCHAIN = struct IDDCX_SWAPCHAIN__ *;

// Has Windows try again with a new swap chain, on another adapter if need be. It is the only failure that the assign
// callback may return: Windows stops the machine on any other.
constexpr NTSTATUS STATUS_GRAPHICS_INDIRECT_DISPLAY_ABANDON_SWAPCHAIN = static_cast<NTSTATUS>(0xC01E0012);

// The adapter.

enum IDDCX_TRANSMISSION_TYPE {
    IDDCX_TRANSMISSION_TYPE_WIRED_OTHER = 3,
};

enum IDDCX_FEATURE_IMPLEMENTATION {
    IDDCX_FEATURE_IMPLEMENTATION_NONE = 1,
};

struct IDDCX_ENDPOINT_VERSION {
    UINT Size;
    UINT MajorVer;
    UINT MinorVer;
    UINT Build;
    UINT64 SKU;
};

struct IDDCX_ENDPOINT_DIAGNOSTIC_INFO {
    UINT Size;
    IDDCX_TRANSMISSION_TYPE TransmissionType;
    const wchar_t *pEndPointFriendlyName;
    const wchar_t *pEndPointModelName;
    const wchar_t *pEndPointManufacturerName;
    IDDCX_ENDPOINT_VERSION *pHardwareVersion;
    IDDCX_ENDPOINT_VERSION *pFirmwareVersion;
    IDDCX_FEATURE_IMPLEMENTATION GammaSupport;
};

struct IDDCX_ADAPTER_CAPS {
    UINT Size;
    UINT Flags;
    UINT64 MaxDisplayPipelineRate;
    UINT MaxMonitorsSupported;
    IDDCX_ENDPOINT_DIAGNOSTIC_INFO EndPointDiagnostics;
};

struct IDARG_IN_ADAPTER_INIT {
    WDFDEVICE WdfDevice;
    IDDCX_ADAPTER_CAPS *pCaps;
    WDF_OBJECT_ATTRIBUTES *ObjectAttributes;
};

struct IDARG_OUT_ADAPTER_INIT {
    IDDCX_ADAPTER AdapterObject;
};

struct IDARG_IN_ADAPTER_INIT_FINISHED {
    NTSTATUS AdapterInitStatus;
};

struct IDDCX_PATH {
    UINT Size;
    IDDCX_MONITOR MonitorObject;
};

struct IDARG_IN_COMMITMODES {
    UINT PathCount;
    IDDCX_PATH *pPaths;
};

// Monitors.

enum IDDCX_MONITOR_DESCRIPTION_TYPE {
    IDDCX_MONITOR_DESCRIPTION_TYPE_EDID = 1,
};

struct IDDCX_MONITOR_DESCRIPTION {
    UINT Size;
    IDDCX_MONITOR_DESCRIPTION_TYPE Type;
    UINT DataSize;
    void *pData;
};

struct IDDCX_MONITOR_INFO {
    UINT Size;
    DISPLAYCONFIG_VIDEO_OUTPUT_TECHNOLOGY MonitorType;
    UINT ConnectorIndex;
    IDDCX_MONITOR_DESCRIPTION MonitorDescription;
    GUID MonitorContainerId;
};

struct IDARG_IN_MONITORCREATE {
    WDF_OBJECT_ATTRIBUTES *ObjectAttributes;
    IDDCX_MONITOR_INFO *pMonitorInfo;
};

struct IDARG_OUT_MONITORCREATE {
    IDDCX_MONITOR MonitorObject;
};

struct IDARG_OUT_MONITORARRIVAL {
    LUID OsAdapterLuid;
    UINT OsTargetId;
};

enum IDDCX_XOR_CURSOR_SUPPORT {
    IDDCX_XOR_CURSOR_SUPPORT_EMULATION = 3,
};

struct IDDCX_CURSOR_CAPS {
    UINT Size;
    IDDCX_XOR_CURSOR_SUPPORT ColorXorCursorSupport;
    BOOL AlphaCursorSupport;
    UINT MaxX;
    UINT MaxY;
};
static_assert(sizeof(IDDCX_CURSOR_CAPS) == 20 && offsetof(IDDCX_CURSOR_CAPS, AlphaCursorSupport) == 8 &&
              offsetof(IDDCX_CURSOR_CAPS, MaxX) == 12 && offsetof(IDDCX_CURSOR_CAPS, MaxY) == 16);

struct IDARG_IN_SETUP_HWCURSOR {
    IDDCX_CURSOR_CAPS CursorInfo;
    HANDLE hNewCursorDataAvailable;
};

// Modes.

enum IDDCX_MONITOR_MODE_ORIGIN {
    IDDCX_MONITOR_MODE_ORIGIN_MONITORDESCRIPTOR = 1,
};

struct IDDCX_MONITOR_MODE {
    UINT Size;
    IDDCX_MONITOR_MODE_ORIGIN Origin;
    DISPLAYCONFIG_VIDEO_SIGNAL_INFO MonitorVideoSignalInfo;
};
static_assert(sizeof(IDDCX_MONITOR_MODE) == 56);

struct IDDCX_TARGET_MODE {
    UINT Size;
    DISPLAYCONFIG_TARGET_MODE TargetVideoSignalInfo;
    UINT64 RequiredBandwidth;
};
static_assert(sizeof(IDDCX_TARGET_MODE) == 64);

struct IDARG_IN_PARSEMONITORDESCRIPTION {
    IDDCX_MONITOR_DESCRIPTION MonitorDescription;
    UINT MonitorModeBufferInputCount;
    IDDCX_MONITOR_MODE *pMonitorModes;
};

struct IDARG_OUT_PARSEMONITORDESCRIPTION {
    UINT MonitorModeBufferOutputCount;
    UINT PreferredMonitorModeIdx;
};

struct IDARG_IN_GETDEFAULTDESCRIPTIONMODES {
    UINT DefaultMonitorModeBufferInputCount;
    IDDCX_MONITOR_MODE *pDefaultMonitorModes;
};

struct IDARG_OUT_GETDEFAULTDESCRIPTIONMODES {
    UINT DefaultMonitorModeBufferOutputCount;
};

struct IDARG_IN_QUERYTARGETMODES {
    UINT TargetModeBufferInputCount;
    IDDCX_TARGET_MODE *pTargetModes;
};

struct IDARG_OUT_QUERYTARGETMODES {
    UINT TargetModeBufferOutputCount;
};

// Swap chains. One whose assignment succeeded is the driver's to delete.

struct IDARG_IN_SETSWAPCHAIN {
    IDDCX_SWAPCHAIN hSwapChain;
    HANDLE hNextSurfaceAvailable;
    LUID RenderAdapterLuid;
};

struct IDARG_IN_SWAPCHAINSETDEVICE {
    IDXGIDevice *pDevice;
};

struct IDDCX_METADATA {
    IDXGIResource *pSurface; // With a reference for the driver.
};

struct IDARG_OUT_RELEASEANDACQUIREBUFFER {
    IDDCX_METADATA MetaData;
};

// The driver's callbacks.

using EVT_IDD_CX_DEVICE_IO_CONTROL = void(WDFDEVICE device, WDFREQUEST request, size_t output_length,
                                          size_t input_length, ULONG code);
using EVT_IDD_CX_PARSE_MONITOR_DESCRIPTION = NTSTATUS(const IDARG_IN_PARSEMONITORDESCRIPTION *in,
                                                      IDARG_OUT_PARSEMONITORDESCRIPTION *out);
using EVT_IDD_CX_ADAPTER_INIT_FINISHED = NTSTATUS(IDDCX_ADAPTER adapter, const IDARG_IN_ADAPTER_INIT_FINISHED *in);
using EVT_IDD_CX_ADAPTER_COMMIT_MODES = NTSTATUS(IDDCX_ADAPTER adapter, const IDARG_IN_COMMITMODES *in);
using EVT_IDD_CX_MONITOR_GET_DEFAULT_DESCRIPTION_MODES = NTSTATUS(IDDCX_MONITOR monitor,
                                                                  const IDARG_IN_GETDEFAULTDESCRIPTIONMODES *in,
                                                                  IDARG_OUT_GETDEFAULTDESCRIPTIONMODES *out);
using EVT_IDD_CX_MONITOR_QUERY_TARGET_MODES = NTSTATUS(IDDCX_MONITOR monitor, const IDARG_IN_QUERYTARGETMODES *in,
                                                       IDARG_OUT_QUERYTARGETMODES *out);
using EVT_IDD_CX_MONITOR_ASSIGN_SWAPCHAIN = NTSTATUS(IDDCX_MONITOR monitor, const IDARG_IN_SETSWAPCHAIN *in);
using EVT_IDD_CX_MONITOR_UNASSIGN_SWAPCHAIN = NTSTATUS(IDDCX_MONITOR monitor);

struct IDD_CX_CLIENT_CONFIG {
    ULONG Size;
    EVT_IDD_CX_DEVICE_IO_CONTROL *EvtIddCxDeviceIoControl;
    EVT_IDD_CX_PARSE_MONITOR_DESCRIPTION *EvtIddCxParseMonitorDescription;
    EVT_IDD_CX_ADAPTER_INIT_FINISHED *EvtIddCxAdapterInitFinished;
    EVT_IDD_CX_ADAPTER_COMMIT_MODES *EvtIddCxAdapterCommitModes;
    EVT_IDD_CX_MONITOR_GET_DEFAULT_DESCRIPTION_MODES *EvtIddCxMonitorGetDefaultDescriptionModes;
    EVT_IDD_CX_MONITOR_QUERY_TARGET_MODES *EvtIddCxMonitorQueryTargetModes;
    EVT_IDD_CX_MONITOR_ASSIGN_SWAPCHAIN *EvtIddCxMonitorAssignSwapChain;
    EVT_IDD_CX_MONITOR_UNASSIGN_SWAPCHAIN *EvtIddCxMonitorUnassignSwapChain;
};

inline void IDD_CX_CLIENT_CONFIG_INIT(IDD_CX_CLIENT_CONFIG *config)
{
    *config = {sizeof *config};
}

extern "C" {
NTSTATUS IddCxDeviceInitConfig(PWDFDEVICE_INIT init, const IDD_CX_CLIENT_CONFIG *config);
NTSTATUS IddCxDeviceInitialize(WDFDEVICE device);
NTSTATUS IddCxAdapterInitAsync(const IDARG_IN_ADAPTER_INIT *in, IDARG_OUT_ADAPTER_INIT *out);

NTSTATUS IddCxMonitorCreate(IDDCX_ADAPTER adapter, const IDARG_IN_MONITORCREATE *in, IDARG_OUT_MONITORCREATE *out);
NTSTATUS IddCxMonitorArrival(IDDCX_MONITOR monitor, IDARG_OUT_MONITORARRIVAL *out);
NTSTATUS IddCxMonitorDeparture(IDDCX_MONITOR monitor); // Deletes the monitor when it succeeds.
NTSTATUS IddCxMonitorSetupHardwareCursor(IDDCX_MONITOR monitor, const IDARG_IN_SETUP_HWCURSOR *in);

HRESULT IddCxSwapChainSetDevice(IDDCX_SWAPCHAIN swap_chain, const IDARG_IN_SWAPCHAINSETDEVICE *in);
HRESULT IddCxSwapChainReleaseAndAcquireBuffer(IDDCX_SWAPCHAIN swap_chain, IDARG_OUT_RELEASEANDACQUIREBUFFER *out);
HRESULT IddCxSwapChainFinishedProcessingFrame(IDDCX_SWAPCHAIN swap_chain);
}
