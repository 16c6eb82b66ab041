#include "tesqua/system.h"
#include "tesqua/text.h"
#include "tesqua/win32.h"

#include <string>

const char *TSQ_GetSOExtension()
{
    return "dll";
}

TSQ_SO *TSQ_SOLoad(const char *file_name)
{
    HMODULE module = LoadLibraryW(widen(file_name).c_str());
    if (!module)
        TSQ_Log(__func__, "'LoadLibrary' failed to find '%s' with error 0x%lX", file_name, GetLastError());
    return reinterpret_cast<TSQ_SO *>(module);
}

void *TSQ_SOGetSymbol(TSQ_SO *library, const char *name)
{
    void *symbol = nullptr;
    if (!resolve(reinterpret_cast<HMODULE>(library), name, symbol))
        TSQ_Log(__func__, "'GetProcAddress' failed to find '%s' with error 0x%lX", name, GetLastError());
    return symbol;
}

void TSQ_SOUnload(TSQ_SO **library)
{
    if (*library && !FreeLibrary(reinterpret_cast<HMODULE>(std::exchange(*library, nullptr))))
        log_last_error("FreeLibrary");
}

UniqueModule load_system_library(const wchar_t *name)
{
    UniqueModule module{LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)};
    if (module || GetLastError() != ERROR_INVALID_PARAMETER)
        return module;

    // Windows 7 without its loader update refuses that flag. The full path, with the search for what the library
    // imports starting beside it, keeps to the same folder.
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return module;
    const std::wstring path = std::wstring{folder, length} + L"\\" + name;
    return UniqueModule{LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)};
}
