// A program of a user who signed in at the console and is no administrator. The service manager opens a service to it
// only for what the service's access list grants such a user: the list that the service set (service_session.cpp), or
// else that of a service as it is created. What it sends a window of a LocalSystem process above WM_USER, the system
// drops, unless the window lets that message through (local_system.cpp).
#include "hook.h"
#include "logon.h"

#include <sddl.h>

#include <string>

namespace {

constexpr const wchar_t *CREATED_SERVICE = L"D:(A;;CCLCSWRPWPDTLOCRRC;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)"
                                           L"(A;;CCLCSWLOCRRC;;;IU)(A;;CCLCSWLOCRRC;;;SU)";

constexpr WELL_KNOWN_SID_TYPE USER_GROUPS[] = {WinWorldSid, WinAuthenticatedUserSid, WinInteractiveSid,
                                               WinBuiltinUsersSid};

GENERIC_MAPPING SERVICE_RIGHTS = {
    STANDARD_RIGHTS_READ | SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_INTERROGATE |
        SERVICE_ENUMERATE_DEPENDENTS,
    STANDARD_RIGHTS_WRITE | SERVICE_CHANGE_CONFIG,
    STANDARD_RIGHTS_EXECUTE | SERVICE_START | SERVICE_STOP | SERVICE_PAUSE_CONTINUE | SERVICE_USER_DEFINED_CONTROL,
    SERVICE_ALL_ACCESS,
};

decltype(&OpenServiceW) real_open_service;
decltype(&PostMessageW) real_post_message;
decltype(&SendNotifyMessageW) real_send_notify_message;
decltype(&SendMessageW) real_send_message;

std::wstring access_list()
{
    std::wstring text(4096, L'\0');
    DWORD size = 0;
    HANDLE file = CreateFileW(SERVICE_SECURITY_FILE, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    const bool read = ReadFile(file, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &size, nullptr);
    CloseHandle(file);
    return read && size ? text.c_str() : CREATED_SERVICE;
}

bool is_users(PSID sid)
{
    for (const WELL_KNOWN_SID_TYPE group : USER_GROUPS)
        if (IsWellKnownSid(sid, group))
            return true;
    return false;
}

// What the entries of the list grant the user, taken in their order.
DWORD granted(PSECURITY_DESCRIPTOR descriptor)
{
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    ACL *list = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted))
        return 0;
    if (!present || !list)
        return SERVICE_ALL_ACCESS;

    DWORD allowed = 0;
    DWORD denied = 0;
    for (DWORD index = 0; index < list->AceCount; index++) {
        ACE_HEADER *entry = nullptr;
        if (!GetAce(list, index, reinterpret_cast<void **>(&entry)) || (entry->AceFlags & INHERIT_ONLY_ACE))
            continue;
        // An entry that denies has the same form as one that allows.
        auto *ace = reinterpret_cast<ACCESS_ALLOWED_ACE *>(entry);
        DWORD rights = ace->Mask;
        MapGenericMask(&rights, &SERVICE_RIGHTS);
        if (!is_users(&ace->SidStart))
            continue;
        if (entry->AceType == ACCESS_DENIED_ACE_TYPE)
            denied |= rights & ~allowed;
        else if (entry->AceType == ACCESS_ALLOWED_ACE_TYPE)
            allowed |= rights & ~denied;
    }
    return allowed;
}

SC_HANDLE WINAPI open_service(SC_HANDLE manager, const wchar_t *name, DWORD access)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(access_list().c_str(), SDDL_REVISION_1, &descriptor,
                                                              nullptr))
        contract_broken("the service's access list cannot be read: error %lu", GetLastError());
    DWORD wanted = access;
    MapGenericMask(&wanted, &SERVICE_RIGHTS);
    const DWORD rights = granted(descriptor);
    LocalFree(descriptor);
    if ((rights & wanted) != wanted) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return real_open_service(manager, name, access);
}

bool dropped(HWND window, UINT message)
{
    DWORD process = 0;
    if (message < WM_USER || !GetWindowThreadProcessId(window, &process))
        return false;
    HANDLE marker = OpenEventW(SYNCHRONIZE, FALSE, local_system_marker(process).c_str());
    if (!marker)
        return false;
    CloseHandle(marker);
    return !GetPropW(window, message_filter_property(message).c_str());
}

// A broadcast reaches every top-level window that would take the message on its own.
template <typename Send>
LRESULT deliver(HWND window, UINT message, WPARAM wparam, LPARAM lparam, Send send)
{
    if (window != HWND_BROADCAST) {
        if (!dropped(window, message))
            return send(window, message, wparam, lparam);
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    struct Broadcast {
        UINT message;
        WPARAM wparam;
        LPARAM lparam;
        Send &send;
    } broadcast{message, wparam, lparam, send};
    EnumWindows(
        [](HWND each, LPARAM context) -> BOOL {
            const auto &[message, wparam, lparam, send] = *reinterpret_cast<Broadcast *>(context);
            if (!dropped(each, message))
                send(each, message, wparam, lparam);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&broadcast));
    return TRUE;
}

BOOL WINAPI post_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    return static_cast<BOOL>(deliver(window, message, wparam, lparam, real_post_message));
}

BOOL WINAPI send_notify_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    return static_cast<BOOL>(deliver(window, message, wparam, lparam, real_send_notify_message));
}

LRESULT WINAPI send_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    return deliver(window, message, wparam, lparam, real_send_message);
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void *)
{
    if (reason == DLL_PROCESS_ATTACH) {
        real_open_service = hook_export(L"advapi32.dll", "OpenServiceW", open_service);
        real_post_message = hook_export(L"user32.dll", "PostMessageW", post_message);
        real_send_notify_message = hook_export(L"user32.dll", "SendNotifyMessageW", send_notify_message);
        real_send_message = hook_export(L"user32.dll", "SendMessageW", send_message);
    }
    return TRUE;
}
