#include "registration.h"

#include "core/service_pipe.h"
#include "tesqua/win32.h"

#include <sddl.h>

#include <string>

namespace {

// As a new service's own, but without SERVICE_USER_DEFINED_CONTROL (CR) for interactive users and those of services.
constexpr const wchar_t *SERVICE_ACCESS = L"D:(A;;CCLCSWRPWPDTLOCRRC;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)"
                                          L"(A;;CCLCSWLORC;;;IU)(A;;CCLCSWLORC;;;SU)";

constexpr const wchar_t *EVENT_SOURCES_KEY = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";
constexpr DWORD EVENT_TYPES = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;

using UniqueService = Unique<SC_HANDLE, CloseServiceHandle>;

} // namespace

bool limit_own_controls()
{
    LocalPtr<void> descriptor;
    const UniqueService manager{OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT)};
    const UniqueService service{manager ? OpenServiceW(manager, SERVICE_NAME, READ_CONTROL | WRITE_DAC) : nullptr};
    return service &&
           ConvertStringSecurityDescriptorToSecurityDescriptorW(SERVICE_ACCESS, SDDL_REVISION_1, descriptor.put(),
                                                                nullptr) &&
           SetServiceObjectSecurity(service, DACL_SECURITY_INFORMATION, descriptor);
}

void register_event_source()
{
    std::wstring program(MAX_PATH, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, program.data(), MAX_PATH);
    UniqueKey key;
    if (length == 0 || length == MAX_PATH ||
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, (EVENT_SOURCES_KEY + std::wstring{SERVICE_NAME}).c_str(), 0, nullptr, 0,
                        KEY_SET_VALUE, nullptr, key.put(), nullptr) != ERROR_SUCCESS)
        return;
    program.resize(length + 1);
    RegSetValueExW(key, L"EventMessageFile", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE *>(program.data()),
                   static_cast<DWORD>(program.size() * sizeof(wchar_t)));
    RegSetValueExW(key, L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&EVENT_TYPES),
                   sizeof EVENT_TYPES);
}
