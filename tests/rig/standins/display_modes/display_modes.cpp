// A display that has modes to choose from; the X screen keeps its size. RIG_DISPLAY_MODES lists them as
// "1920x1080@60 ...", the stored one first. RIG_DISPLAY_BUSY is the number of requests that fail before the display is
// ready. Each request is printed on standard error: "display: try MODE" or "display: set MODE".

#include "hook.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Mode {
    DWORD width;
    DWORD height;
    DWORD refresh;
    bool operator==(const Mode &) const = default;
};

std::vector<Mode> modes;
Mode stored;
int busy;
decltype(&EnumDisplaySettingsW) real_enumerate;

BOOL WINAPI enumerate(const wchar_t *device, DWORD index, DEVMODEW *mode)
{
    if (!real_enumerate(device, index, mode))
        return FALSE;

    if (index == ENUM_REGISTRY_SETTINGS) {
        mode->dmPelsWidth = stored.width;
        mode->dmPelsHeight = stored.height;
        mode->dmDisplayFrequency = stored.refresh;
    }
    return TRUE;
}

LONG WINAPI change(const wchar_t *, DEVMODEW *mode, HWND, DWORD flags, void *)
{
    constexpr DWORD FIELDS = DM_DISPLAYORIENTATION | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
    if (mode->dmSize != sizeof *mode || mode->dmFields != FIELDS || (flags != CDS_TEST && flags != CDS_UPDATEREGISTRY))
        contract_broken("a mode change with fields 0x%lX and flags 0x%lX", mode->dmFields, flags);

    const Mode wanted{mode->dmPelsWidth, mode->dmPelsHeight, mode->dmDisplayFrequency};
    fprintf(stderr, "display: %s %lux%lu@%lu\n", flags == CDS_TEST ? "try" : "set", wanted.width, wanted.height,
            wanted.refresh);
    fflush(stderr);

    if (busy-- > 0)
        return DISP_CHANGE_FAILED;
    if (std::ranges::find(modes, wanted) == modes.end())
        return DISP_CHANGE_BADMODE;
    if (flags == CDS_UPDATEREGISTRY)
        stored = wanted;
    return DISP_CHANGE_SUCCESSFUL;
}

void install()
{
    const char *text = getenv("RIG_DISPLAY_MODES");
    Mode mode;
    for (int length; text && sscanf(text, " %lux%lu@%lu%n", &mode.width, &mode.height, &mode.refresh, &length) == 3;) {
        modes.push_back(mode);
        text += length;
    }
    if (modes.empty())
        contract_broken("RIG_DISPLAY_MODES names no mode");

    stored = modes.front();
    const char *busy_text = getenv("RIG_DISPLAY_BUSY");
    busy = busy_text ? atoi(busy_text) : 0;
    real_enumerate = hook_export(L"user32.dll", "EnumDisplaySettingsW", enumerate);
    hook_export(L"user32.dll", "ChangeDisplaySettingsExW", change);
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void *)
{
    if (reason == DLL_PROCESS_ATTACH)
        install();
    return TRUE;
}
