#include "core/service_manager.h"

#include "core/service_pipe.h"

ServiceHandle service_open(DWORD manager_access, DWORD access)
{
    const ServiceHandle manager{OpenSCManagerW(nullptr, nullptr, manager_access)};
    return ServiceHandle{manager ? OpenServiceW(manager, SERVICE_NAME, access) : nullptr};
}

std::optional<SERVICE_STATUS_PROCESS> service_query_status(SC_HANDLE service)
{
    SERVICE_STATUS_PROCESS status;
    DWORD size = 0;
    if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE *>(&status), sizeof status, &size))
        return std::nullopt;
    return status;
}

std::optional<DWORD> service_process_id()
{
    const ServiceHandle service = service_open(SC_MANAGER_CONNECT, SERVICE_QUERY_STATUS);
    const std::optional<SERVICE_STATUS_PROCESS> status = service ? service_query_status(service) : std::nullopt;
    if (!status || status->dwCurrentState != SERVICE_RUNNING)
        return std::nullopt;
    return status->dwProcessId;
}
