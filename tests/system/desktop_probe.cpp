// What the desktop around the application would do, and what can be seen of its process from there.
//
//   remember FOLDER SESSION    leaves a stored session
//   hold FILE [alone]          keeps a file open for reading until its input ends; alone, nobody else may open it
//   control SERVICE CODE       sends a service a control of its own; ends with 0 or the error
//   tray ROW                   chooses a row of the tray menu, counted from 0
//   log-off                    ends the user's session
//   log-off-now                the same, and then ends the program at once, as Windows may once it has answered
//   taskbar-created            says to all windows what a shell says when it has started again
//   crash                      makes it fault, on a thread of its own
//   resources                  prints the numbers of its threads, handles, resident megabytes and keys of deleted
//                              certificate containers, which the handles leave out
//   handles                    prints the type and name of each of its handles, one a line; a thread's is whether it
//                              still runs and where it started
#include "core/secure.h"
#include "tesqua/file.h"
#include "tesqua/text.h"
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

struct HandleCount {
    unsigned counted = 0;
    unsigned deleted_keys = 0;
};

// DXVK reads a monitor's description each time it is loaded, and leaves the registry keys open. Wine's SChannel keeps
// the key of each certificate's container, which has no name once the container is deleted with the certificate; a
// deleted key tells nothing else of itself, so those are counted apart, for the caller to weigh against the sessions.
HandleCount count_handles(DWORD process)
{
    HandleCount count;
    each_handle(process, [&](HANDLE copy) {
        const bool key = describe_object(copy, ObjectTypeInformation) == L"Key";
        const std::wstring name = describe_object(copy, ObjectNameInformation);
        if (key && name.empty())
            count.deleted_keys++;
        else
            count.counted += !key || name.find(L"Default_Monitor") == std::wstring::npos;
    });
    return count;
}

// A thread has no name of its own: it is told by whether it still runs and by the module where it started, so that a
// handle kept to a thread that has ended says whose it was.
std::wstring describe_thread(HANDLE thread)
{
    DWORD code = 0;
    std::wstring text = GetExitCodeThread(thread, &code) && code != STILL_ACTIVE ? L"ended" : L"running";

    void *start = nullptr;
    UniqueHandle owner{OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, GetProcessIdOfThread(thread))};
    wchar_t path[MAX_PATH];
    if (NtQueryInformationThread(thread, ThreadQuerySetWin32StartAddress, &start, sizeof start, nullptr) == 0 &&
        GetMappedFileNameW(owner, start, path, MAX_PATH)) {
        const std::wstring_view module{path};
        text += L", started in ";
        text += module.substr(module.find_last_of(L"\\/") + 1);
    }
    return text;
}

void list_handles(DWORD process)
{
    each_handle(process, [](HANDLE copy) {
        const std::wstring type = describe_object(copy, ObjectTypeInformation);
        const std::wstring name =
            type == L"Thread" ? describe_thread(copy) : describe_object(copy, ObjectNameInformation);
        printf("%ls\t%ls\n", type.c_str(), name.c_str());
    });
}

int control_service(const char *name, DWORD control)
{
    using UniqueService = Unique<SC_HANDLE, CloseServiceHandle>;
    const UniqueService manager{OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT)};
    const UniqueService service{manager ? OpenServiceW(manager, widen(name).c_str(), SERVICE_USER_DEFINED_CONTROL)
                                        : nullptr};
    SERVICE_STATUS status{};
    return service && ControlService(service, control, &status) ? 0 : static_cast<int>(GetLastError());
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
    if (command == "hold" && (argc == 3 || (argc == 4 && std::string{argv[3]} == "alone"))) {
        const FileLock lock{TSQ_LockFileCreate(argv[2], argc == 4 ? TSQ_LockMode::Exclusive : TSQ_LockMode::Shared)};
        puts(lock ? "holding" : "failed");
        fflush(stdout);
        return getchar() != EOF;
    }

    if (command == "control" && argc == 4)
        return control_service(argv[2], std::stoul(argv[3]));

    HWND window = main_window();
    if (!window)
        return 1;
    if (command == "tray" && argc == 3) {
        SendMessageW(window, TRAY_ICON_MESSAGE, 0, WM_RBUTTONUP);
        return !PostMessageW(window, WM_COMMAND, FIRST_TRAY_COMMAND + std::stoul(argv[2]), 0);
    }
    if (command == "taskbar-created")
        return !SendNotifyMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    if (command == "log-off")
        return !SendNotifyMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);

    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (command == "log-off-now") {
        const UniqueHandle program{OpenProcess(PROCESS_TERMINATE, FALSE, process)};
        SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        return !TerminateProcess(program, DBG_TERMINATE_PROCESS);
    }
    if (command == "crash")
        return !crash(process);
    if (command == "handles")
        return list_handles(process), 0;
    if (command != "resources")
        return 2;
    const HandleCount handles = count_handles(process);
    printf("= %u %u %zu %u\n", count_threads(process), handles.counted, resident_bytes(process) / 1'000'000,
           handles.deleted_keys);
}
