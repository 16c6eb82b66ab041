#include "core/process.h"

#include "core/data_folder.h"
#include "tesqua/system.h"
#include "tesqua/win32.h"

#include <wtsapi32.h>

namespace {

constexpr size_t MAX_IMAGE_PATH = 1280;

thread_local bool impersonating = false;

UniqueHandle token_to_impersonate(bool force, DWORD session)
{
    const bool needs_user = force || !data_folder_is_machine_wide;
    if (!needs_user && !machine_folder_grants_delete)
        return {};

    UniqueHandle token;
    if (WTSQueryUserToken(session, token.put()) || needs_user)
        return token;

    // At the logon screen there is no user, but any account can use the machine-wide folder.
    LogonUserW(L"LocalService", L"NT AUTHORITY", nullptr, LOGON32_LOGON_SERVICE, LOGON32_PROVIDER_DEFAULT, token.put());
    return token;
}

} // namespace

uint32_t process_session_id()
{
    DWORD session = 0;
    return ProcessIdToSessionId(GetCurrentProcessId(), &session) ? session : WTSGetActiveConsoleSessionId();
}

std::optional<std::wstring> application_path(uint32_t process_id)
{
    const UniqueHandle process{OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, process_id)};
    wchar_t path[MAX_IMAGE_PATH];
    DWORD length = std::size(path);
    if (!process || !QueryFullProcessImageNameW(process, 0, path, &length))
        return std::nullopt;
    return path;
}

bool token_is_local_system(void *token)
{
    struct {
        TOKEN_USER user;
        BYTE sid[SECURITY_MAX_SID_SIZE];
    } owner;
    DWORD size = 0;
    return GetTokenInformation(token, TokenUser, &owner, sizeof owner, &size) &&
           IsWellKnownSid(owner.user.User.Sid, WinLocalSystemSid);
}

bool process_is_system()
{
    UniqueHandle token;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, token.put()) &&
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()))
        return false;
    return token_is_local_system(token);
}

void process_end_impersonation()
{
    if (impersonating)
        impersonating = !SetThreadToken(nullptr, nullptr);
}

bool process_impersonate_user(bool force, bool *previous)
{
    if (previous)
        *previous = impersonating;
    process_end_impersonation();
    if (!process_is_system())
        return true;

    DWORD session = process_session_id();
    const UniqueHandle user = token_to_impersonate(force, session);
    UniqueHandle token;
    if (!user ||
        !DuplicateTokenEx(user, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, TokenImpersonation, token.put()))
        return false;
    SetTokenInformation(token, TokenSessionId, &session, sizeof session);
    impersonating = SetThreadToken(nullptr, token);
    return impersonating;
}

AsConsoleUser::~AsConsoleUser()
{
    if (previous)
        process_impersonate_user(false);
    else
        process_end_impersonation();
}

void process_open_as_user(const char *target)
{
    bool previous = false;
    const ScopeExit restore{[&] {
        if (previous)
            process_impersonate_user(false);
    }};
    if (!process_impersonate_user(true, &previous))
        return;

    // A new process takes a primary token, where the thread holds one to impersonate with. The right to hand a token
    // to a new process is LocalSystem's and not the user's, so the process is made as the service's own. Without the
    // user's token the handler, a browser say, would run as LocalSystem.
    UniqueHandle own, token;
    const bool ready =
        !impersonating ||
        (OpenThreadToken(GetCurrentThread(), TOKEN_DUPLICATE | TOKEN_QUERY, TRUE, own.put()) &&
         DuplicateTokenEx(own, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, TokenPrimary, token.put()));
    process_end_impersonation();
    if (ready)
        TSQ_HandleProtocol(target, token);
}
