// mservice: runs the application as LocalSystem on the user's desktop, where it can follow the secure desktop, and
// keeps it running. The service's own thread serves the pipe, a second one watches the application, and the control
// handler runs on the thread that the process began with.
#include "clients.h"
#include "core/data_folder.h"
#include "core/entry.h"
#include "core/service_pipe.h"
#include "request.h"
#include "tesqua/file.h"

namespace {

// LocalSystem and the administrators may do anything, users only read and write.
constexpr const wchar_t *PIPE_ACCESS = L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GRGW;;;AU)";

// For installers, which must get the application out of the way without its coming back.
constexpr DWORD SERVICE_CONTROL_KILL_APP = 200;
constexpr DWORD STOP_CHECK_POINT = 4;

// The installed loader; empty when the system does not name its program-files folder.
std::string installed_loader()
{
    const std::optional<std::string> folder = known_program_folder();
    return folder ? join_path(*folder, LOADER_FILE) : std::string{};
}

struct Service {
    Supervisor supervisor{installed_loader()};
    UniqueHandle stop{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    SERVICE_STATUS_HANDLE status = nullptr;
};

void report(const Service &service, DWORD state, DWORD error = NO_ERROR)
{
    SERVICE_STATUS status{
        .dwServiceType = SERVICE_WIN32_OWN_PROCESS, .dwCurrentState = state, .dwWin32ExitCode = error};
    if (state == SERVICE_RUNNING)
        status.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SESSIONCHANGE;
    if (state == SERVICE_STOP_PENDING)
        status.dwCheckPoint = STOP_CHECK_POINT;
    SetServiceStatus(service.status, &status);
}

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
        service.supervisor.kill();
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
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
