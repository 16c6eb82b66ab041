// What the desktop around the application would do, and what can be seen of its process from there.
//
//   remember FOLDER SESSION    leaves a stored session
//   hold FILE                  keeps a file open for reading until its input ends
//   tray ROW                   chooses a row of the tray menu, counted from 0
//   log-off                    ends the user's session
//   crash                      makes it fault, on a thread of its own
//   resources                  prints the numbers of its threads, handles and resident megabytes
//   handles                    prints the type and name of each of its handles, one a line
#include "core/secure.h"
#include "tesqua/file.h"
#include "tesqua/win32.h"
#include "tests/support/handles.h"

#include <psapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <string>

namespace {

constexpr UINT TRAY_ICON_MESSAGE = 0x5FE;
constexpr WPARAM FIRST_TRAY_COMMAND = 1000;

HWND main_window()
{
    return FindWindowW(L"TSQ_Window", L"Morvek");
}

unsigned count_threads(DWORD process)
{
    UniqueFile snapshot{CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0)};
    THREADENTRY32 entry{.dwSize = sizeof entry};
    unsigned count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        count += entry.th32OwnerProcessID == process;
    return count;
}

// Two libraries under the program leave registry keys open. DXVK reads a monitor's description each time it is loaded.
// Wine's RSA provider keeps the key of each container that it opens by name, as SChannel does for the certificate of
// every DTLS session; the container is deleted with the certificate, and its key then has no name.
bool left_by_the_system(HANDLE copy)
{
    if (describe_object(copy, ObjectTypeInformation) != L"Key")
        return false;
    std::wstring name = describe_object(copy, ObjectNameInformation);
    return name.empty() || name.find(L"Default_Monitor") != std::wstring::npos;
}

unsigned count_handles(DWORD process)
{
    unsigned count = 0;
    each_handle(process, [&](HANDLE copy) { count += !left_by_the_system(copy); });
    return count;
}

void list_handles(DWORD process)
{
    each_handle(process, [](HANDLE copy) {
        printf("%ls\t%ls\n", describe_object(copy, ObjectTypeInformation).c_str(),
               describe_object(copy, ObjectNameInformation).c_str());
    });
}

bool crash(DWORD process_id)
{
    UniqueHandle process{OpenProcess(PROCESS_ALL_ACCESS, FALSE, process_id)};
    void *forbidden = VirtualAllocEx(process, nullptr, 1, MEM_RESERVE, PAGE_NOACCESS);
    auto start = reinterpret_cast<LPTHREAD_START_ROUTINE>(forbidden);
    return UniqueHandle{CreateRemoteThread(process, nullptr, 0, start, nullptr, 0, nullptr)} != nullptr;
}

size_t resident_bytes(DWORD process)
{
    PROCESS_MEMORY_COUNTERS counters{};
    UniqueHandle handle{OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, process)};
    GetProcessMemoryInfo(handle, &counters, sizeof counters);
    return counters.WorkingSetSize;
}

} // namespace

int main(int argc, char **argv)
{
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "remember" && argc == 4)
        return !secure_write_session(argv[2], argv[3]);
    if (command == "hold" && argc == 3) {
        const FileLock lock{TSQ_LockFileCreate(argv[2], TSQ_LockMode::Shared)};
        puts(lock ? "holding" : "failed");
        fflush(stdout);
        return getchar() != EOF;
    }

    HWND window = main_window();
    if (!window)
        return 1;
    if (command == "tray" && argc == 3) {
        SendMessageW(window, TRAY_ICON_MESSAGE, 0, WM_RBUTTONUP);
        return !PostMessageW(window, WM_COMMAND, FIRST_TRAY_COMMAND + std::stoul(argv[2]), 0);
    }
    if (command == "log-off")
        return !SendNotifyMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);

    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (command == "crash")
        return !crash(process);
    if (command == "handles")
        return list_handles(process), 0;
    if (command != "resources")
        return 2;
    printf("= %u %u %zu\n", count_threads(process), count_handles(process), resident_bytes(process) / 1'000'000);
}
