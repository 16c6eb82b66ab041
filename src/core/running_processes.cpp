#include "core/running_processes.h"

#include "tesqua/text.h"

#include <algorithm>

std::vector<PROCESSENTRY32W> running_processes()
{
    std::vector<PROCESSENTRY32W> processes;
    const UniqueFile snapshot{CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0)};
    PROCESSENTRY32W process{};
    process.dwSize = sizeof process;
    for (BOOL more = snapshot && Process32FirstW(snapshot, &process); more; more = Process32NextW(snapshot, &process))
        processes.push_back(process);
    return processes;
}

uint32_t process_list(const char *executable)
{
    if (!executable)
        return NO_PROCESS;
    const std::wstring name = widen(executable);
    const std::vector<PROCESSENTRY32W> processes = running_processes();
    std::vector<PROCESSENTRY32W> named = processes;
    std::erase_if(named, [&](const PROCESSENTRY32W &process) {
        return CompareStringOrdinal(process.szExeFile, -1, name.c_str(), -1, TRUE) != CSTR_EQUAL;
    });

    uint32_t best = NO_PROCESS;
    ptrdiff_t most_children = -1;
    for (const PROCESSENTRY32W &process : named) {
        if (std::ranges::count(named, process.th32ParentProcessID, &PROCESSENTRY32W::th32ProcessID))
            continue;
        const auto children =
            std::ranges::count(processes, process.th32ProcessID, &PROCESSENTRY32W::th32ParentProcessID);
        if (children > most_children) {
            best = process.th32ProcessID;
            most_children = children;
        }
    }
    return best;
}
