// Windows as a service sees it: the user is in another session, and only the logon process's token leads there. A
// program started with that token runs as LocalSystem (local_system.cpp); any other launch is refused. The token of
// any other process is a user's, and only the signed-in user's session has a user's token to give. The service
// manager keeps the service's descriptor for standard_user.cpp and notes every status; the event log shows an event as
// the event viewer would, from the message file of its source.
#include "hook.h"
#include "logon.h"

#include <sddl.h>
#include <wtsapi32.h>

#include <string>
#include <string_view>

namespace {

// A launch opens, copies and uses its token on one thread.
thread_local HANDLE logon_token;
thread_local HANDLE logon_copy;
thread_local DWORD copy_session;
// The token that this thread opened last, and whose it is.
thread_local HANDLE opened_token;
thread_local DWORD opened_process;

decltype(&OpenProcessToken) real_open_process_token;
decltype(&DuplicateTokenEx) real_duplicate_token;
decltype(&CreateProcessAsUserW) real_create_process;
decltype(&CreateNamedPipeW) real_create_pipe;
decltype(&GetTokenInformation) real_get_token_information;
decltype(&WTSQueryUserToken) real_query_user_token;

bool is_winlogon(HANDLE process)
{
    wchar_t image[MAX_PATH] = L"";
    DWORD length = MAX_PATH;
    QueryFullProcessImageNameW(process, 0, image, &length);
    return std::wstring_view{image}.ends_with(L"\\winlogon.exe");
}

WTS_CONNECTSTATE_CLASS state_of(DWORD session)
{
    const Sessions sessions = read_sessions();
    return sessions.signed_in && session == sessions.user ? WTSActive : WTSConnected;
}

DWORD WINAPI console_session()
{
    return read_sessions().console;
}

BOOL WINAPI process_session(DWORD id, DWORD *session)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    const Sessions sessions = read_sessions();
    *session = id == GetCurrentProcessId() ? 0 : is_winlogon(process) ? sessions.console : sessions.user;
    return CloseHandle(process);
}

BOOL WINAPI enumerate(HANDLE, DWORD, DWORD, WTS_SESSION_INFOW **list, DWORD *count)
{
    const DWORD user = read_sessions().user;
    *count = 2;
    *list = static_cast<WTS_SESSION_INFOW *>(calloc(*count, sizeof **list));
    (*list)[0] = {0, nullptr, WTSDisconnected};
    (*list)[1] = {user, nullptr, state_of(user)};
    return TRUE;
}

BOOL WINAPI query(HANDLE, DWORD session, WTS_INFO_CLASS what, wchar_t **answer, DWORD *size)
{
    if (what != WTSConnectState)
        return FALSE;
    *size = sizeof(WTS_CONNECTSTATE_CLASS);
    auto *state = static_cast<WTS_CONNECTSTATE_CLASS *>(malloc(*size));
    *state = state_of(session);
    *answer = reinterpret_cast<wchar_t *>(state);
    return TRUE;
}

void WINAPI free_memory(void *memory)
{
    free(memory);
}

BOOL WINAPI open_process_token(HANDLE process, DWORD access, HANDLE *token)
{
    const BOOL opened = real_open_process_token(process, access, token);
    logon_token = opened && is_winlogon(process) ? *token : nullptr;
    opened_token = opened ? *token : nullptr;
    opened_process = GetProcessId(process);
    return opened;
}

BOOL WINAPI get_token_information(HANDLE token, TOKEN_INFORMATION_CLASS what, void *answer, DWORD room, DWORD *size)
{
    if (!real_get_token_information(token, what, answer, room, size))
        return FALSE;
    const HANDLE mark = token == opened_token && token != logon_token && what == TokenUser
                            ? OpenEventW(SYNCHRONIZE, FALSE, local_system_marker(opened_process).c_str())
                            : nullptr;
    if (DWORD sid_room = room - sizeof(TOKEN_USER); mark)
        CreateWellKnownSid(WinLocalSystemSid, nullptr, static_cast<TOKEN_USER *>(answer)->User.Sid, &sid_room);
    return !mark || CloseHandle(mark);
}

BOOL WINAPI query_user_token(ULONG session, HANDLE *token)
{
    const Sessions sessions = read_sessions();
    SetLastError(ERROR_NO_TOKEN);
    return sessions.signed_in && session == sessions.user && real_query_user_token(session, token);
}

BOOL WINAPI duplicate_token(HANDLE token, DWORD access, SECURITY_ATTRIBUTES *security,
                            SECURITY_IMPERSONATION_LEVEL level, TOKEN_TYPE type, HANDLE *copy)
{
    const BOOL copied = real_duplicate_token(token, access, security, level, type, copy);
    logon_copy = copied && token == logon_token && type == TokenPrimary ? *copy : nullptr;
    copy_session = console_session();
    return copied;
}

BOOL WINAPI set_token_information(HANDLE token, TOKEN_INFORMATION_CLASS what, void *value, DWORD size)
{
    if (token != logon_copy || what != TokenSessionId || size != sizeof copy_session)
        return FALSE;
    copy_session = *static_cast<DWORD *>(value);
    return TRUE;
}

BOOL WINAPI create_process(HANDLE token, const wchar_t *program, wchar_t *command_line, SECURITY_ATTRIBUTES *process,
                           SECURITY_ATTRIBUTES *thread, BOOL inherit, DWORD flags, void *environment,
                           const wchar_t *folder, STARTUPINFOW *startup, PROCESS_INFORMATION *started)
{
    // Handles do not cross sessions, and without a desktop's name the program would stay on the service's.
    if (token != logon_copy || inherit || !startup->lpDesktop || _wcsicmp(startup->lpDesktop, L"winsta0\\default") != 0)
        return FALSE;
    if (!real_create_process(token, program, command_line, process, thread, inherit, flags | CREATE_SUSPENDED,
                             environment, folder, startup, started))
        return FALSE;

    load_before_main(*started, L"C:\\logon\\local_system.dll");
    journal("launch\tprocess=%lu\tsession=%lu\tcommand=%ls", started->dwProcessId, copy_session, command_line);
    ResumeThread(started->hThread);
    return TRUE;
}

// Wine passes over the flag.
HANDLE WINAPI create_pipe(const wchar_t *name, DWORD open_mode, DWORD pipe_mode, DWORD instances, DWORD out_size,
                          DWORD in_size, DWORD timeout_ms, SECURITY_ATTRIBUTES *security)
{
    if ((open_mode & FILE_FLAG_FIRST_PIPE_INSTANCE) &&
        (WaitNamedPipeW(name, 1) || GetLastError() == ERROR_SEM_TIMEOUT)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return real_create_pipe(name, open_mode, pipe_mode, instances, out_size, in_size, timeout_ms, security);
}

// Kept as text, the form in which standard_user.cpp reads it.
BOOL WINAPI set_service_security(SC_HANDLE, SECURITY_INFORMATION what, PSECURITY_DESCRIPTOR descriptor)
{
    if (what != DACL_SECURITY_INFORMATION)
        contract_broken("the rig keeps only the access list of a service");
    wchar_t *text = nullptr;
    ULONG length = 0;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, what, &text, &length))
        return FALSE;
    HANDLE file = CreateFileW(SERVICE_SECURITY_FILE, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    const BOOL stored = WriteFile(file, text, length * sizeof *text, &written, nullptr);
    CloseHandle(file);
    LocalFree(text);
    return stored;
}

decltype(&SetServiceStatus) real_set_service_status;

BOOL WINAPI set_service_status(SERVICE_STATUS_HANDLE handle, SERVICE_STATUS *status)
{
    journal("status\tstate=%lu\tcontrols=%lu\tcheck_point=%lu\twait_hint=%lu", status->dwCurrentState,
            status->dwControlsAccepted, status->dwCheckPoint, status->dwWaitHint);
    return real_set_service_status(handle, status);
}

// A source is its name.
HANDLE WINAPI register_event_source(const wchar_t *, const wchar_t *source)
{
    return new std::wstring{source};
}

BOOL WINAPI deregister_event_source(HANDLE source)
{
    delete static_cast<std::wstring *>(source);
    return TRUE;
}

std::wstring message_file(const std::wstring &source)
{
    const std::wstring key = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" + source;
    wchar_t file[MAX_PATH] = L"";
    DWORD size = sizeof file;
    // An expandable text comes expanded.
    RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"EventMessageFile", RRF_RT_REG_SZ, nullptr, file, &size);
    return file;
}

BOOL WINAPI report_event(HANDLE source, WORD, WORD, DWORD id, PSID, WORD count, DWORD, const wchar_t **strings, void *)
{
    const std::wstring &name = *static_cast<std::wstring *>(source);
    HMODULE messages = LoadLibraryExW(message_file(name).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    wchar_t *text = nullptr;
    const DWORD length =
        messages ? FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                                      FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                  messages, id, 0, reinterpret_cast<wchar_t *>(&text), 0,
                                  count ? reinterpret_cast<va_list *>(const_cast<wchar_t **>(strings)) : nullptr)
                 : 0;
    if (length)
        journal("event\ttext=%ls", text);
    else
        journal("event\ttext=The description for Event ID %u from source %ls cannot be found.", LOWORD(id),
                name.c_str());
    LocalFree(text);
    if (messages)
        FreeLibrary(messages);
    return TRUE;
}

void install()
{
    hook_export(L"kernel32.dll", "WTSGetActiveConsoleSessionId", console_session);
    hook_export(L"kernel32.dll", "ProcessIdToSessionId", process_session);
    hook_export(L"wtsapi32.dll", "WTSEnumerateSessionsW", enumerate);
    hook_export(L"wtsapi32.dll", "WTSQuerySessionInformationW", query);
    hook_export(L"wtsapi32.dll", "WTSFreeMemory", free_memory);
    hook_export(L"advapi32.dll", "SetTokenInformation", set_token_information);
    hook_export(L"advapi32.dll", "RegisterEventSourceW", register_event_source);
    hook_export(L"advapi32.dll", "DeregisterEventSource", deregister_event_source);
    hook_export(L"advapi32.dll", "ReportEventW", report_event);
    hook_export(L"advapi32.dll", "SetServiceObjectSecurity", set_service_security);
    real_set_service_status = hook_export(L"advapi32.dll", "SetServiceStatus", set_service_status);
    real_create_pipe = hook_export(L"kernel32.dll", "CreateNamedPipeW", create_pipe);
    real_open_process_token = hook_export(L"advapi32.dll", "OpenProcessToken", open_process_token);
    real_duplicate_token = hook_export(L"advapi32.dll", "DuplicateTokenEx", duplicate_token);
    real_create_process = hook_export(L"advapi32.dll", "CreateProcessAsUserW", create_process);
    real_get_token_information = hook_export(L"advapi32.dll", "GetTokenInformation", get_token_information);
    real_query_user_token = hook_export(L"wtsapi32.dll", "WTSQueryUserToken", query_user_token);
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void *)
{
    if (reason == DLL_PROCESS_ATTACH)
        install();
    return TRUE;
}
