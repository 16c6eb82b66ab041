#include "app/update/service_control.h"

#include "core/data_folder.h"
#include "core/process.h"
#include "core/service_manager.h"
#include "core/service_pipe.h"
#include "core/signer.h"
#include "tesqua/file.h"
#include "tesqua/text.h"
#include "tesqua/time.h"

#include <optional>

namespace {

constexpr int STATE_POLLS = 100;
constexpr uint32_t POLL_PAUSE_MS = 200;

void repair_configuration(SC_HANDLE service, const char *function = __builtin_FUNCTION())
{
    if (!ChangeServiceConfigW(service, SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS, SERVICE_NO_CHANGE,
                              SERVICE_NO_CHANGE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
        TSQ_Log(function, "'ChangeServiceConfig' failed with error %lx", GetLastError());

    wchar_t text[] = L"Allows Morvek access to the secure desktop (UAC).";
    SERVICE_DESCRIPTIONW description{text};
    if (!ChangeServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, &description))
        TSQ_Log(function, "'ChangeServiceConfig2' failed with error %lx", GetLastError());
}

} // namespace

bool supdater_control_service(DWORD target)
{
    const ServiceHandle service = service_open(SC_MANAGER_ALL_ACCESS, SERVICE_ALL_ACCESS);
    if (!service)
        return false;

    // A service that is still on its way to the opposite state takes no orders.
    const DWORD opposite = target == SERVICE_RUNNING ? SERVICE_STOPPED : SERVICE_RUNNING;
    bool ordered = false;
    for (int poll = 0; poll < STATE_POLLS; poll++) {
        const std::optional<SERVICE_STATUS_PROCESS> status = service_query_status(service);
        if (!status)
            return false;
        if (status->dwCurrentState == target) {
            if (target == SERVICE_STOPPED)
                repair_configuration(service);
            return true;
        }

        if (SERVICE_STATUS ignored; !ordered && status->dwCurrentState == opposite)
            ordered = target == SERVICE_RUNNING ? StartServiceW(service, 0, nullptr)
                                                : ControlService(service, SERVICE_CONTROL_STOP, &ignored);
        TSQ_Sleep(POLL_PAUSE_MS);
    }
    return false;
}

UniqueHandle supdater_find_service_process()
{
    const std::optional<DWORD> id = service_process_id();
    if (!id)
        return {};

    UniqueHandle process{OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, *id)};
    const std::wstring installed = widen(join_path(program_folder(), SERVICE_FILE));
    if (application_path(*id) != installed || !verify_signer_key(installed.c_str(), SignerMode::Any))
        return {};
    return process;
}
