#include "core/entry.h"

#include "tesqua/text.h"
#include "tesqua/win32.h"

#include <cstdlib>
#include <string>

int32_t argument_version(const char *const *argv, std::string_view marker)
{
    for (int i = 0; i < MAX_ARGUMENTS && argv[i]; i++)
        if (std::string_view{argv[i]}.find(marker) != std::string_view::npos)
            return static_cast<int32_t>(strtol(argv[i] + marker.size(), nullptr, 10));
    return -1;
}

void argument_set(char *&argument, std::string_view text)
{
    auto *copy = static_cast<char *>(HeapAlloc(GetProcessHeap(), 0, text.size() + 1));
    if (!copy)
        TSQ_LogFatal(__func__, "'HeapAlloc' failed");
    copy_text(copy, text.size() + 1, text);
    argument_free(argument);
    argument = copy;
}

void argument_free(char *&argument)
{
    if (argument)
        HeapFree(GetProcessHeap(), 0, std::exchange(argument, nullptr));
}

void restrict_library_search()
{
    if (const auto set_directories =
            system_export<decltype(SetDefaultDllDirectories)>(L"kernel32.dll", "SetDefaultDllDirectories"))
        set_directories(LOAD_LIBRARY_SEARCH_SYSTEM32);

    wchar_t system[MAX_PATH] = L"", windows[MAX_PATH] = L"";
    if (GetSystemDirectoryW(system, MAX_PATH) && GetWindowsDirectoryW(windows, MAX_PATH)) {
        SetEnvironmentVariableW(L"Path", (std::wstring{system} + L";" + windows).c_str());
        SetCurrentDirectoryW(system);
    }
}
