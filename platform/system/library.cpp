#include "tesqua/system.h"
#include "tesqua/text.h"
#include "tesqua/win32.h"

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
