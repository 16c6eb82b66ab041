// What this computer and this process are called, and which system they run on.
#include "tesqua/memory.h"
#include "tesqua/system.h"
#include "tesqua/text.h"
#include "tesqua/win32.h"

namespace {

constexpr DWORD MAX_PATH_UNITS = 1280;
constexpr DWORD FIRST_WINDOWS_11_BUILD = 22000;

constexpr struct {
    uint32_t bits;
    const char *name;
} PLATFORM_NAMES[] = {
    {0, ""},
    {TSQ_OS_WINDOWS, "Windows"},
    {TSQ_OS_MACOS, "macOS"},
    {TSQ_OS_ANDROID, "Android"},
    {TSQ_OS_LINUX, "Linux"},
    {TSQ_OS_WEB, "Web"},
    {TSQ_OS_IOS, "iOS"},
    {TSQ_OS_TVOS, "tvOS"},
};

const char *platform_name(uint32_t platform)
{
    for (const auto &[bits, name] : PLATFORM_NAMES) {
        if (bits == (platform & TSQ_OS_MASK))
            return name;
    }
    return "Unknown";
}

// All zero when it is not known. GetVersionEx would answer according to the program's manifest.
OSVERSIONINFOW windows_version()
{
    using GetVersion = LONG WINAPI(OSVERSIONINFOW *);
    const auto get_version = system_export<GetVersion>(L"ntdll.dll", "RtlGetVersion");
    OSVERSIONINFOW version{.dwOSVersionInfoSize = sizeof version};
    bool known = get_version && get_version(&version) == 0;
    return known ? version : OSVERSIONINFOW{};
}

} // namespace

uint32_t TSQ_GetPlatformBuild()
{
    return windows_version().dwBuildNumber;
}

uint32_t TSQ_GetPlatform()
{
    OSVERSIONINFOW version = windows_version();
    if (version.dwBuildNumber >= FIRST_WINDOWS_11_BUILD)
        return TSQ_OS_WINDOWS | 11 << 8;
    return TSQ_OS_WINDOWS | (version.dwMajorVersion & 0xFF) << 8 | (version.dwMinorVersion & 0xFF);
}

const char *TSQ_GetPlatformString(uint32_t platform)
{
    const char *name = platform_name(platform);
    const char *blank = *name ? " " : "";

    if (platform_minor(platform) != 0)
        return TSQ_SprintfTLocal("%s%s%u.%u", name, blank, platform_major(platform), platform_minor(platform));
    if (platform_major(platform) != 0)
        return TSQ_SprintfTLocal("%s%s%u", name, blank, platform_major(platform));
    return name;
}

const char *TSQ_GetHostname()
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = std::size(name);
    if (!GetComputerNameW(name, &size)) {
        log_last_error("GetComputerName");
        return "noname";
    }
    return TSQ_WideToMultiTLocal(name);
}

const char *TSQ_GetProcessPath()
{
    wchar_t path[MAX_PATH_UNITS];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH_UNITS);
    if (length == 0 || length >= MAX_PATH_UNITS) {
        log_last_error("GetModuleFileName");
        return "";
    }
    return tsq_tlocal_strcpy(narrow(path).c_str());
}
