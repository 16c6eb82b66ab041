// A process that runs as LocalSystem. A thread of it that acts as the user can neither write under C:\Protected nor
// give a new process a token. Processes of the user know it as LocalSystem's, and its windows keep what they let
// through from them (standard_user.cpp).
#include "hook.h"
#include "logon.h"

#include <shlobj.h>
#include <wtsapi32.h>

#include <string_view>

namespace {

decltype(&GetTokenInformation) real_get_token_information;
decltype(&WTSQueryUserToken) real_query_user_token;
decltype(&CreateFileW) real_create_file;
decltype(&CopyFileW) real_copy_file;
decltype(&SHCreateDirectory) real_create_directory;

bool acts_as_user()
{
    HANDLE user = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &user))
        return false;
    CloseHandle(user);
    return true;
}

BOOL WINAPI get_token_information(HANDLE token, TOKEN_INFORMATION_CLASS what, void *answer, DWORD room, DWORD *size)
{
    if (!real_get_token_information(token, what, answer, room, size))
        return FALSE;

    TOKEN_TYPE type = TokenPrimary;
    DWORD unused = 0;
    real_get_token_information(token, TokenType, &type, sizeof type, &unused);
    if (DWORD sid_room = room - sizeof(TOKEN_USER); type == TokenPrimary && what == TokenUser)
        CreateWellKnownSid(WinLocalSystemSid, nullptr, static_cast<TOKEN_USER *>(answer)->User.Sid, &sid_room);
    if (type == TokenPrimary && what == TokenElevation)
        static_cast<TOKEN_ELEVATION *>(answer)->TokenIsElevated = TRUE;
    return TRUE;
}

BOOL WINAPI query_user_token(ULONG session, HANDLE *token)
{
    SetLastError(ERROR_NO_TOKEN);
    return read_sessions().signed_in && real_query_user_token(session, token);
}

bool may_write(std::wstring_view path)
{
    if (!path.starts_with(L"C:\\Protected") || !acts_as_user())
        return true;
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
}

HANDLE WINAPI create_file(const wchar_t *path, DWORD access, DWORD share, SECURITY_ATTRIBUTES *security, DWORD creation,
                          DWORD flags, HANDLE model)
{
    if ((access & (GENERIC_WRITE | FILE_WRITE_DATA)) && !may_write(path))
        return INVALID_HANDLE_VALUE;
    return real_create_file(path, access, share, security, creation, flags, model);
}

BOOL WINAPI copy_file(const wchar_t *from, const wchar_t *to, BOOL keep_existing)
{
    return may_write(to) && real_copy_file(from, to, keep_existing);
}

int WINAPI create_directory(HWND owner, const wchar_t *path)
{
    return may_write(path) ? real_create_directory(owner, path) : ERROR_ACCESS_DENIED;
}

// A new process runs under a primary token. The right to give it one is checked against the caller's thread, and a
// user's token, which the thread takes on to act as the user, does not have it.
BOOL WINAPI create_process_as_user(HANDLE token, const wchar_t *program, wchar_t *command,
                                   SECURITY_ATTRIBUTES *process_attributes, SECURITY_ATTRIBUTES *thread_attributes,
                                   BOOL inherit, DWORD flags, void *environment, const wchar_t *folder,
                                   STARTUPINFOW *startup, PROCESS_INFORMATION *process)
{
    TOKEN_TYPE type = TokenImpersonation;
    DWORD size = 0;
    if (token && (!real_get_token_information(token, TokenType, &type, sizeof type, &size) || type != TokenPrimary)) {
        SetLastError(ERROR_BAD_TOKEN_TYPE);
        return FALSE;
    }
    if (acts_as_user()) {
        SetLastError(ERROR_PRIVILEGE_NOT_HELD);
        return FALSE;
    }
    // Here every process has the one account that Wine knows. The export is looked up now, so that a shell stand-in
    // loaded later sees the launch.
    const auto create = reinterpret_cast<decltype(&CreateProcessW)>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CreateProcessW")));
    return create(program, command, process_attributes, thread_attributes, inherit, flags, environment, folder, startup,
                  process);
}

decltype(&ChangeWindowMessageFilterEx) real_change_message_filter;

BOOL WINAPI change_message_filter(HWND window, UINT message, DWORD action, CHANGEFILTERSTRUCT *status)
{
    if (action == MSGFLT_ALLOW)
        SetPropW(window, message_filter_property(message).c_str(), window);
    else if (action == MSGFLT_DISALLOW)
        RemovePropW(window, message_filter_property(message).c_str());
    else
        contract_broken("the rig does not reset the messages that a window lets through");
    return real_change_message_filter(window, message, action, status);
}

void install()
{
    // Never closed: it lasts as long as the process.
    CreateEventW(nullptr, TRUE, FALSE, local_system_marker(GetCurrentProcessId()).c_str());

    real_get_token_information = hook_export(L"advapi32.dll", "GetTokenInformation", get_token_information);
    real_query_user_token = hook_export(L"wtsapi32.dll", "WTSQueryUserToken", query_user_token);
    real_create_file = hook_export(L"kernel32.dll", "CreateFileW", create_file);
    real_copy_file = hook_export(L"kernel32.dll", "CopyFileW", copy_file);
    real_create_directory = hook_export(L"shell32.dll", "SHCreateDirectory", create_directory);
    hook_export(L"advapi32.dll", "CreateProcessAsUserW", create_process_as_user);
    real_change_message_filter = hook_export(L"user32.dll", "ChangeWindowMessageFilterEx", change_message_filter);
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void *)
{
    if (reason == DLL_PROCESS_ATTACH)
        install();
    return TRUE;
}
