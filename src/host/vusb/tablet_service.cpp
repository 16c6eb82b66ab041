#include "core/log.h"
#include "core/running_processes.h"
#include "core/service_manager.h"
#include "host/vusb/tablet.h"
#include "tesqua/time.h"

namespace {

constexpr wchar_t SERVICE_NAME[] = L"WTabletServicePro";
constexpr char USER_PROCESS[] = "Wacom_Tablet.exe";

constexpr DWORD FIRST_LOOK_MS = 5'000;
constexpr DWORD LOOK_INTERVAL_MS = 1'000;
constexpr uint32_t STOP_POLL_MS = 200;
constexpr int STOP_POLLS = 100;

// Once begun it is seen through, or the service would stay stopped.
void restart(SC_HANDLE service)
{
    SERVICE_STATUS status{};
    ControlService(service, SERVICE_CONTROL_STOP, &status);

    for (int poll = 0; poll < STOP_POLLS && QueryServiceStatus(service, &status); poll++) {
        if (status.dwCurrentState == SERVICE_STOPPED) {
            if (StartServiceW(service, 0, nullptr))
                app_log(LOG_INFO, "Virtual tablet service restarted.");
            else
                log_last_error("StartService");
            return;
        }
        TSQ_Sleep(STOP_POLL_MS);
    }
}

} // namespace

void vtablet_service_watchdog(HANDLE stop)
{
    constexpr DWORD ACCESS = SERVICE_QUERY_STATUS | SERVICE_START | SERVICE_STOP;
    const ServiceHandle manager{OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT)};
    const ServiceHandle service{manager ? OpenServiceW(manager, SERVICE_NAME, ACCESS) : nullptr};
    if (!service) {
        app_log(LOG_INFO, "Virtual tablet service not found.");
        return;
    }

    for (DWORD wait = FIRST_LOOK_MS; WaitForSingleObject(stop, wait) == WAIT_TIMEOUT; wait = LOOK_INTERVAL_MS)
        if (process_list(USER_PROCESS) == NO_PROCESS)
            restart(service);
}
