#include "host/display/privacy.h"

#include "tesqua/text.h"

#include <vector>

namespace {

constexpr UINT32 CONFIG_MAX = 64;
constexpr UINT32 FIRST_TARGET_ID = 256;        // That of an indirect display adapter's connector 0.
constexpr UINT32 FIRST_DUMMY_TARGET = 1 << 24; // Windows makes these up for an adapter without a monitor.

std::optional<std::string> adapter_path(LUID adapter)
{
    DISPLAYCONFIG_ADAPTER_NAME name{
        .header = {.type = DISPLAYCONFIG_DEVICE_INFO_GET_ADAPTER_NAME, .size = sizeof name, .adapterId = adapter}};
    if (DisplayConfigGetDeviceInfo(&name.header) != ERROR_SUCCESS)
        return std::nullopt;
    return narrow(name.adapterDevicePath);
}

DISPLAYCONFIG_PATH_INFO virtual_path(LUID adapter, uint32_t source, uint32_t connector)
{
    DISPLAYCONFIG_PATH_INFO path{};
    path.flags = DISPLAYCONFIG_PATH_ACTIVE;

    path.sourceInfo.adapterId = adapter;
    path.sourceInfo.id = source;
    path.sourceInfo.modeInfoIdx = DISPLAYCONFIG_PATH_MODE_IDX_INVALID;
    path.sourceInfo.statusFlags = DISPLAYCONFIG_SOURCE_IN_USE;

    path.targetInfo.adapterId = adapter;
    path.targetInfo.id = FIRST_TARGET_ID + connector;
    path.targetInfo.modeInfoIdx = DISPLAYCONFIG_PATH_MODE_IDX_INVALID;
    path.targetInfo.outputTechnology = DISPLAYCONFIG_OUTPUT_TECHNOLOGY_DISPLAYPORT_EXTERNAL;
    path.targetInfo.rotation = DISPLAYCONFIG_ROTATION_IDENTITY;
    path.targetInfo.scaling = DISPLAYCONFIG_SCALING_PREFERRED;
    path.targetInfo.targetAvailable = TRUE;
    path.targetInfo.statusFlags = DISPLAYCONFIG_TARGET_IN_USE;
    return path;
}

} // namespace

bool privacy_config_deviates(std::optional<LUID> &adapter, const std::string &path_prefix)
{
    DISPLAYCONFIG_PATH_INFO paths[CONFIG_MAX];
    DISPLAYCONFIG_MODE_INFO modes[CONFIG_MAX];
    UINT32 path_count = CONFIG_MAX;
    UINT32 mode_count = CONFIG_MAX;
    DISPLAYCONFIG_TOPOLOGY_ID topology;
    if (QueryDisplayConfig(QDC_DATABASE_CURRENT, &path_count, paths, &mode_count, modes, &topology) != ERROR_SUCCESS)
        return false;

    bool foreign = false;
    for (const DISPLAYCONFIG_PATH_INFO &path : std::span{paths, path_count}) {
        const LUID id = path.targetInfo.adapterId;
        const std::optional<std::string> name = adapter_path(id);
        if (!name)
            continue;

        const bool ours = path.targetInfo.id < FIRST_DUMMY_TARGET && TSQ_Strcasestr(name->c_str(), path_prefix.c_str());
        if (ours && !adapter)
            adapter = id;
        foreign |= !ours || id.LowPart != adapter->LowPart || id.HighPart != adapter->HighPart;
    }
    return adapter && foreign;
}

LONG privacy_config_apply(LUID adapter, std::span<const uint32_t> connectors)
{
    std::vector<DISPLAYCONFIG_PATH_INFO> paths;
    for (uint32_t source = 0; source < connectors.size(); source++)
        paths.push_back(virtual_path(adapter, source, connectors[source]));
    return SetDisplayConfig(static_cast<UINT32>(paths.size()), paths.data(), 0, nullptr,
                            SDC_APPLY | SDC_USE_SUPPLIED_DISPLAY_CONFIG | SDC_SAVE_TO_DATABASE);
}
