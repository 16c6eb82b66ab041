#include "core/running_processes.h"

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
