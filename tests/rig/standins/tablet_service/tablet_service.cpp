// The tablet vendor's service "WTabletServicePro", which takes its time to stop: a stop stays pending until the file
// that RIG_TABLET_SERVICE names exists. What the program does to the service is printed on standard error, after
// "tablet service: ". The service manager is Wine's for every other service.

#include "hook.h"

#include <atomic>
#include <cstdio>
#include <cwchar>

namespace {

constexpr wchar_t NAME[] = L"WTabletServicePro";

// Stands for the service's handle; it is never given to the real service manager.
char service;
const auto SERVICE = reinterpret_cast<SC_HANDLE>(&service);

std::atomic<DWORD> state = SERVICE_RUNNING;
decltype(&OpenServiceW) real_open;
decltype(&CloseServiceHandle) real_close;
decltype(&ControlService) real_control;
decltype(&QueryServiceStatus) real_query;
decltype(&StartServiceW) real_start;

void report(const char *action)
{
    fprintf(stderr, "tablet service: %s\n", action);
    fflush(stderr);
}

bool stop_may_end()
{
    const wchar_t *file = _wgetenv(L"RIG_TABLET_SERVICE");
    return file && GetFileAttributesW(file) != INVALID_FILE_ATTRIBUTES;
}

SC_HANDLE WINAPI open_service(SC_HANDLE manager, const wchar_t *name, DWORD access)
{
    return wcscmp(name, NAME) ? real_open(manager, name, access) : SERVICE;
}

BOOL WINAPI close_service(SC_HANDLE handle)
{
    return handle == SERVICE || real_close(handle);
}

BOOL WINAPI control_service(SC_HANDLE handle, DWORD control, SERVICE_STATUS *status)
{
    if (handle != SERVICE)
        return real_control(handle, control, status);
    if (control != SERVICE_CONTROL_STOP)
        contract_broken("control %lu of the tablet service", control);

    report("stop");
    state = SERVICE_STOP_PENDING;
    *status = {.dwServiceType = SERVICE_WIN32_OWN_PROCESS, .dwCurrentState = state};
    return TRUE;
}

BOOL WINAPI query_service(SC_HANDLE handle, SERVICE_STATUS *status)
{
    if (handle != SERVICE)
        return real_query(handle, status);

    DWORD pending = SERVICE_STOP_PENDING;
    if (stop_may_end())
        state.compare_exchange_strong(pending, SERVICE_STOPPED);
    *status = {.dwServiceType = SERVICE_WIN32_OWN_PROCESS, .dwCurrentState = state};
    return TRUE;
}

BOOL WINAPI start_service(SC_HANDLE handle, DWORD count, const wchar_t **arguments)
{
    if (handle != SERVICE)
        return real_start(handle, count, arguments);
    if (state != SERVICE_STOPPED)
        contract_broken("the tablet service is started while it runs");

    report("start");
    state = SERVICE_RUNNING;
    return TRUE;
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void *)
{
    if (reason == DLL_PROCESS_ATTACH) {
        real_open = hook_export(L"advapi32.dll", "OpenServiceW", open_service);
        real_close = hook_export(L"advapi32.dll", "CloseServiceHandle", close_service);
        real_control = hook_export(L"advapi32.dll", "ControlService", control_service);
        real_query = hook_export(L"advapi32.dll", "QueryServiceStatus", query_service);
        real_start = hook_export(L"advapi32.dll", "StartServiceW", start_service);
    }
    return TRUE;
}
