#include "drivers/display/modes.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

namespace {

struct Size {
    UINT width;
    UINT height;
};

struct Mode {
    Size size;
    UINT hz;
};

// clang-format off
constexpr Size PREFERRED_SIZE[] = {{1920, 1080}};

constexpr Size FAST_SIZES[] = {
    {3840, 2160}, {3200, 1800}, {2880, 1620}, {2560, 1600}, {2560, 1440}, {2048, 1152}, {1920, 1200},
    {1920, 1080}, {1680, 1050}, {1600,  900}, {1440,  900}, {1366,  768}, {1280,  800}, {1280,  720},
    {3840, 1600}, {3840, 1080}, {3440, 1440}, {2560, 1080},
    {4096, 2160}, {1600, 1200},
};

constexpr Size STANDARD_SIZES[] = {
    {3840, 2160}, {3200, 1800}, {2880, 1620}, {2560, 1600}, {2560, 1440}, {2048, 1152}, {1920, 1200},
    {1680, 1050}, {1600,  900}, {1440,  900}, {1366,  768}, {1280,  800}, {1280,  720},
    {3840, 1600}, {3840, 1080}, {3440, 1440}, {2560, 1080},
    {2880, 1800}, {3000, 2000}, {2736, 1824}, {2256, 1504}, {3240, 2160}, {2496, 1664}, {1800, 1200},
    {4096, 2160}, {1600, 1200},
};

constexpr Size SLOW_SIZES[] = {
    {3840, 2160}, {3200, 1800}, {2880, 1620}, {2560, 1600}, {2560, 1440}, {1920, 1080},
    {3840, 1600}, {3840, 1080}, {3440, 1440}, {2560, 1080},
    {4096, 2160}, {1600, 1200},
};
// clang-format on

constexpr struct {
    std::span<const Size> sizes;
    UINT hz;
} qv_mode_table[] = {
    {PREFERRED_SIZE, 60}, {FAST_SIZES, 240}, {FAST_SIZES, 144},
    {STANDARD_SIZES, 60}, {SLOW_SIZES, 30},  {SLOW_SIZES, 24},
};

constexpr UINT PREFERRED_MODE = 0;
constexpr UINT REGISTRY_MODES = 5;
constexpr UINT VIDEO_STANDARD_OTHER = 255;

bool read_number(const std::wstring &key, const wchar_t *name, UINT &value)
{
    DWORD size = sizeof value;
    return RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_DWORD, nullptr, &value, &size) == ERROR_SUCCESS;
}

std::vector<Mode> list_modes()
{
    std::vector<Mode> modes;
    for (const auto &[sizes, hz] : qv_mode_table)
        for (Size size : sizes)
            modes.push_back({size, hz});

    for (UINT index = 0; index < REGISTRY_MODES; index++) {
        const std::wstring key = L"Software\\Morvek\\vdd\\" + std::to_wstring(index);
        Mode mode;
        if (read_number(key, L"width", mode.size.width) && read_number(key, L"height", mode.size.height) &&
            read_number(key, L"hz", mode.hz))
            modes.push_back(mode);
    }
    return modes;
}

// There is no wire, and so no blanking.
DISPLAYCONFIG_VIDEO_SIGNAL_INFO video_signal(const Mode &mode, UINT sync_divider)
{
    const auto [width, height] = mode.size;
    DISPLAYCONFIG_VIDEO_SIGNAL_INFO signal{.pixelRate = UINT64{width} * height * mode.hz,
                                           .hSyncFreq = {mode.hz * height, 1},
                                           .vSyncFreq = {mode.hz, 1},
                                           .activeSize = {width, height},
                                           .totalSize = {width, height},
                                           .scanLineOrdering = DISPLAYCONFIG_SCANLINE_ORDERING_PROGRESSIVE};
    signal.AdditionalSignalInfo.videoStandard = VIDEO_STANDARD_OTHER;
    signal.AdditionalSignalInfo.vSyncFreqDivider = sync_divider;
    return signal;
}

} // namespace

NTSTATUS qv_parse_monitor_description(const IDARG_IN_PARSEMONITORDESCRIPTION *in,
                                      IDARG_OUT_PARSEMONITORDESCRIPTION *out)
{
    const std::vector<Mode> modes = list_modes();
    for (size_t i = 0; i < std::min<size_t>(modes.size(), in->MonitorModeBufferInputCount); i++)
        in->pMonitorModes[i] = {.Size = sizeof(IDDCX_MONITOR_MODE),
                                .Origin = IDDCX_MONITOR_MODE_ORIGIN_MONITORDESCRIPTOR,
                                .MonitorVideoSignalInfo = video_signal(modes[i], 0)};

    out->MonitorModeBufferOutputCount = static_cast<UINT>(modes.size());
    out->PreferredMonitorModeIdx = PREFERRED_MODE;
    return STATUS_SUCCESS;
}

// Only a monitor without an EDID would need any.
NTSTATUS qv_monitor_default_modes(IDDCX_MONITOR, const IDARG_IN_GETDEFAULTDESCRIPTIONMODES *,
                                  IDARG_OUT_GETDEFAULTDESCRIPTIONMODES *out)
{
    out->DefaultMonitorModeBufferOutputCount = 0;
    return STATUS_SUCCESS;
}

NTSTATUS qv_monitor_target_modes(IDDCX_MONITOR, const IDARG_IN_QUERYTARGETMODES *in, IDARG_OUT_QUERYTARGETMODES *out)
{
    const std::vector<Mode> modes = list_modes();
    for (size_t i = 0; i < std::min<size_t>(modes.size(), in->TargetModeBufferInputCount); i++) {
        in->pTargetModes[i].Size = sizeof(IDDCX_TARGET_MODE);
        in->pTargetModes[i].TargetVideoSignalInfo.targetVideoSignalInfo = video_signal(modes[i], 1);
    }

    out->TargetModeBufferOutputCount = static_cast<UINT>(modes.size());
    return STATUS_SUCCESS;
}
