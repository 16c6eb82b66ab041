// What a process holds open, as the system lists it: each handle with the type and the name of its object.
#pragma once

#include "tesqua/win32.h"

#include <winternl.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The name or the type of an object, as the class of information asks; empty when it has none, such as a registry
// key that was deleted.
inline std::wstring describe_object(HANDLE object, OBJECT_INFORMATION_CLASS what)
{
    struct {
        UNICODE_STRING text;
        wchar_t characters[1024];
    } info{};
    if (NtQueryObject(object, what, &info, sizeof info, nullptr) != 0 || !info.text.Buffer)
        return {};
    return {info.text.Buffer, info.text.Length / sizeof(wchar_t)};
}

// Calls back with a copy of each handle of the process.
template <typename Visit>
void each_handle(DWORD process, Visit visit)
{
    std::vector<uint64_t> buffer(1 << 20);
    NtQuerySystemInformation(SystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size() * 8), nullptr);
    auto *list = reinterpret_cast<SYSTEM_HANDLE_INFORMATION *>(buffer.data());
    UniqueHandle owner{OpenProcess(PROCESS_DUP_HANDLE, FALSE, process)};
    for (const SYSTEM_HANDLE_ENTRY &handle : std::span{+list->Handle, list->Count}) {
        if (handle.OwnerPid != process)
            continue;
        UniqueHandle copy;
        DuplicateHandle(owner, UlongToHandle(handle.HandleValue), GetCurrentProcess(), copy.put(), 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
        visit(copy.get());
    }
}
