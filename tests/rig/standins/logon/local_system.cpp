// A process that runs as LocalSystem. A thread of it that acts as the user cannot write under C:\Protected.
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
    HANDLE user = nullptr;
    if (!path.starts_with(L"C:\\Protected") || !OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &user))
        return true;
    CloseHandle(user);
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

void install()
{
    CreateEventW(nullptr, TRUE, FALSE, local_system_mark(GetCurrentProcessId()).c_str());
    real_get_token_information = hook_export(L"advapi32.dll", "GetTokenInformation", get_token_information);
    real_query_user_token = hook_export(L"wtsapi32.dll", "WTSQueryUserToken", query_user_token);
    real_create_file = hook_export(L"kernel32.dll", "CreateFileW", create_file);
    real_copy_file = hook_export(L"kernel32.dll", "CopyFileW", copy_file);
    real_create_directory = hook_export(L"shell32.dll", "SHCreateDirectory", create_directory);
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void *)
{
    if (reason == DLL_PROCESS_ATTACH)
        install();
    return TRUE;
}
