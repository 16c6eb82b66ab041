#include "host/display/modes.h"

#include "core/log.h"
#include "core/status.h"
#include "tesqua/text.h"
#include "tesqua/time.h"
#include "tesqua/win32.h"

namespace {

struct Resolution {
    uint32_t width;
    uint32_t height;
};

// Best first.
constexpr Resolution COMMON_RESOLUTIONS[] = {
    {3840, 2160}, {3840, 1600}, {3440, 1440}, {2560, 1600}, {2560, 1440}, {2560, 1080}, {1920, 1200}, {1920, 1080},
    {1680, 1050}, {1600, 1200}, {1366, 768},  {1280, 1024}, {1280, 800},  {1280, 720},  {1024, 768},
};
constexpr uint32_t COMMON_REFRESH_RATES[] = {240, 144, 120, 100, 75, 60, 59, 30};

constexpr uint32_t DEFAULT_REFRESH = 60;
constexpr uint32_t RETRIES = 5;
constexpr uint32_t RETRY_INTERVAL_MS = 100;

// Windows takes null for the primary display.
const wchar_t *name_or_primary(const std::wstring &device)
{
    return device.empty() ? nullptr : device.c_str();
}

uint32_t given_or(uint32_t value, uint32_t otherwise)
{
    return value == 0 || value == DISPLAY_MODE_KEEP ? otherwise : value;
}

// `status` is the result when no common mode lies within the limit.
int32_t set_nearest_mode(const std::string &device, const DisplayMode &limit, int32_t status)
{
    for (const auto [width, height] : COMMON_RESOLUTIONS) {
        for (const uint32_t refresh : COMMON_REFRESH_RATES) {
            if (width > limit.width || height > limit.height || refresh > limit.refresh)
                continue;

            status = display_mode_set(device, DisplayMode{width, height, refresh, limit.orientation});
            if (status == MORVEK_OK)
                return status;
        }
    }
    return status;
}

} // namespace

std::optional<DisplayMode> display_mode_get(const std::string &device)
{
    DEVMODEW mode{.dmSize = sizeof(DEVMODEW)};
    if (!EnumDisplaySettingsW(name_or_primary(widen(device)), ENUM_REGISTRY_SETTINGS, &mode))
        return std::nullopt;
    return DisplayMode{mode.dmPelsWidth, mode.dmPelsHeight, mode.dmDisplayFrequency, mode.dmDisplayOrientation};
}

int32_t display_mode_set(const std::string &device, const std::optional<DisplayMode> &mode)
{
    if (!mode)
        return MORVEK_ERR_DISPLAY_BAD_MODE;

    const std::optional<DisplayMode> current = display_mode_get(device);
    if (!current ||
        (current->width == mode->width && current->height == mode->height && current->refresh == mode->refresh))
        return MORVEK_OK;

    DEVMODEW wanted{.dmSize = sizeof(DEVMODEW)};
    wanted.dmFields = DM_DISPLAYORIENTATION | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
    wanted.dmPelsWidth = mode->width;
    wanted.dmPelsHeight = mode->height;
    wanted.dmDisplayFrequency = mode->refresh;
    wanted.dmDisplayOrientation = mode->orientation;

    const std::wstring name = widen(device);
    LONG result = ChangeDisplaySettingsExW(name_or_primary(name), &wanted, nullptr, CDS_TEST, nullptr);
    if (result == DISP_CHANGE_SUCCESSFUL)
        result = ChangeDisplaySettingsExW(name_or_primary(name), &wanted, nullptr, CDS_UPDATEREGISTRY, nullptr);
    if (result != DISP_CHANGE_SUCCESSFUL)
        return result == DISP_CHANGE_BADMODE ? MORVEK_ERR_DISPLAY_BAD_MODE : MORVEK_ERR_DISPLAY_MODE;

    log_setting("display_x", mode->width);
    log_setting("display_y", mode->height);
    log_setting("display_hz", mode->refresh);
    return MORVEK_OK;
}

int32_t display_mode_change(const std::string &device, uint32_t width, uint32_t height, uint32_t refresh,
                            const std::optional<DisplayMode> &saved_mode, uint32_t fallback_width,
                            uint32_t fallback_height, bool retry)
{
    const std::optional<DisplayMode> current = display_mode_get(device);
    if (!current || !saved_mode)
        return MORVEK_ERR_DISPLAY_MODE;

    const auto request = [&](const DisplayMode &defaults) {
        return DisplayMode{given_or(width, given_or(fallback_width, defaults.width)),
                           given_or(height, given_or(fallback_height, defaults.height)),
                           given_or(refresh, defaults.refresh), current->orientation};
    };

    const DisplayMode wanted = request({saved_mode->width, saved_mode->height, DEFAULT_REFRESH});
    int32_t status = display_mode_set(device, wanted);
    for (uint32_t attempt = 0; status != MORVEK_OK && retry && attempt < RETRIES; attempt++) {
        TSQ_Sleep(RETRY_INTERVAL_MS);
        status = display_mode_set(device, wanted);
    }

    return status == MORVEK_OK ? status : set_nearest_mode(device, request(*current), status);
}
