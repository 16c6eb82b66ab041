// mservice: runs the application as LocalSystem on the user's desktop, where it can follow the secure desktop, and
// keeps it running. The service's own thread serves the pipe, a second one watches the application, and a third does
// what the control handler, which runs on the thread that the process began with, must not wait for.
#include "clients.h"
#include "core/data_folder.h"
#include "core/entry.h"
#include "core/service_pipe.h"
#include "registration.h"
#include "request.h"
#include "tesqua/file.h"

#include <atomic>

namespace {

// LocalSystem and the administrators may do anything, users only read and write.
constexpr const wchar_t *PIPE_ACCESS = L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GRGW;;;AU)";

// For installers, which must get the application out of the way without its coming back.
constexpr DWORD SERVICE_CONTROL_KILL_APP = 200;

// While the service starts or stops, it tells the service manager this often that it gets on, and asks it to wait
// for twice as long.
constexpr DWORD PENDING_REPORT_MS = 1'000;
constexpr DWORD PENDING_WAIT_HINT_MS = 2 * PENDING_REPORT_MS;

// The installed loader; empty when the system does not name its program-files folder.
std::string installed_loader()
{
    const std::optional<std::string> folder = known_program_folder();
    return folder ? join_path(*folder, LOADER_FILE) : std::string{};
}

struct Service {
    Supervisor supervisor{installed_loader()};
    UniqueHandle stop{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    UniqueHandle kill{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    SERVICE_STATUS_HANDLE status = nullptr;
    std::atomic<DWORD> check_point = 0;
    std::atomic<bool> controls_limited = false;
};

void report(Service &service, DWORD state, DWORD error = NO_ERROR)
{
    SERVICE_STATUS status{
        .dwServiceType = SERVICE_WIN32_OWN_PROCESS, .dwCurrentState = state, .dwWin32ExitCode = error};
    if (state == SERVICE_RUNNING)
        status.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_SESSIONCHANGE;
    if (state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING) {
        status.dwCheckPoint = ++service.check_point;
        status.dwWaitHint = PENDING_WAIT_HINT_MS;
    } else {
        service.check_point = 0;
    }
    SetServiceStatus(service.status, &status);
}

// Returns at once, as the service manager requires of it.
DWORD WINAPI service_control_handler(DWORD control, DWORD event, void *, void *context)
{
    auto &service = *static_cast<Service *>(context);
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        report(service, SERVICE_STOP_PENDING);
        SetEvent(service.stop);
        return NO_ERROR;
    case SERVICE_CONTROL_SESSIONCHANGE:
        if (event == WTS_SESSION_LOGOFF)
            service.supervisor.await_logon_screen();
        return NO_ERROR;
    case SERVICE_CONTROL_KILL_APP:
        // Unless only administrators can send it, it would be anyone's to send.
        if (!service.controls_limited)
            return ERROR_ACCESS_DENIED;
        SetEvent(service.kill);
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

// Sets the service's access list, then ends the application whenever control 200 asks for it, until the service stops;
// then tells the service manager that the stop gets on, until `stopped` is set. An end that was asked for before the
// stop still comes first.
void control_worker(Service &service, HANDLE stopped)
{
    // Here, so that neither the start nor the pipe waits for the service manager.
    service.controls_limited = limit_own_controls();
    const HANDLE events[] = {service.kill, service.stop};
    while (WaitForMultipleObjects(std::size(events), events, FALSE, INFINITE) == WAIT_OBJECT_0)
        service.supervisor.kill();
    while (WaitForSingleObject(stopped, PENDING_REPORT_MS) == WAIT_TIMEOUT)
        report(service, SERVICE_STOP_PENDING);
}

// The service's exit code.
DWORD run(Service &service)
{
    // Without the program-files folder there is no telling which loader is the installed one.
    if (service.supervisor.loader().empty())
        return ERROR_PATH_NOT_FOUND;
    PipeServer pipe{service.stop};
    if (const DWORD error = pipe.open(SERVICE_PIPE_NAME, PIPE_ACCESS, MAX_REQUEST_SIZE))
        return error;
    report(service, SERVICE_RUNNING);

    const UniqueHandle stopped{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    const Thread worker{[&] { control_worker(service, stopped); }};
    const ScopeExit joined{[&] { SetEvent(stopped); }}; // Once the monitor has ended, before the worker is joined.
    service.supervisor.initial_launch();
    const Thread monitor{[&] { service.supervisor.relaunch_monitor(service.stop); }};
    serve_clients(pipe, service.supervisor);
    SetEvent(service.stop);
    return NO_ERROR;
}

void WINAPI service_main(DWORD, wchar_t **)
{
    // The handler may be called until the process ends.
    static Service service;
    service.status = RegisterServiceCtrlHandlerExW(SERVICE_NAME, service_control_handler, &service);
    if (!service.status)
        return;
    report(service, SERVICE_START_PENDING);
    register_event_source();
    report(service, SERVICE_STOPPED, run(service));
}

int service_process_main()
{
    restrict_library_search();
    const SERVICE_TABLE_ENTRYW services[] = {{const_cast<wchar_t *>(SERVICE_NAME), service_main}, {}};
    StartServiceCtrlDispatcherW(services);
    return 0;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, char *, int)
{
    return service_process_main();
}
