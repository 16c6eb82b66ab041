// A machine with several logon sessions. RIG_SESSIONS is "REMOTE OWN CONSOLE" followed by "ID STATE USER" for each
// session, with "-" for nobody. What the program does to them is printed on standard error, after "sessions: ".

#include "hook.h"

#include <wtsapi32.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Session {
    DWORD id;
    int state;
    std::wstring user;
};

int remote;
DWORD own;
DWORD console;
std::vector<Session> sessions;
decltype(&GetSystemMetrics) real_get_system_metrics;

BOOL report(const std::string &action)
{
    fprintf(stderr, "sessions: %s\n", action.c_str());
    fflush(stderr);
    return TRUE;
}

int WINAPI get_system_metrics(int index)
{
    return index == SM_REMOTESESSION ? remote : real_get_system_metrics(index);
}

DWORD WINAPI console_session()
{
    return console;
}

BOOL WINAPI process_session(DWORD, DWORD *session)
{
    *session = own;
    return TRUE;
}

BOOL WINAPI enumerate(HANDLE, DWORD, DWORD version, WTS_SESSION_INFOW **list, DWORD *count)
{
    if (version != 1)
        contract_broken("WTSEnumerateSessionsW of version %lu", version);

    *list = static_cast<WTS_SESSION_INFOW *>(calloc(sessions.size(), sizeof **list));
    *count = 0;
    for (const Session &session : sessions)
        (*list)[(*count)++] = {session.id, nullptr, static_cast<WTS_CONNECTSTATE_CLASS>(session.state)};
    return TRUE;
}

BOOL WINAPI query(HANDLE, DWORD id, WTS_INFO_CLASS what, wchar_t **text, DWORD *size)
{
    for (const Session &session : sessions) {
        if (session.id == id && what == WTSUserName) {
            *text = _wcsdup(session.user == L"-" ? L"" : session.user.c_str());
            *size = static_cast<DWORD>((wcslen(*text) + 1) * sizeof **text);
            return TRUE;
        }
    }
    return FALSE;
}

void WINAPI free_memory(void *memory)
{
    free(memory);
}

BOOL WINAPI connect_session(ULONG from, ULONG to, wchar_t *password, BOOL)
{
    if (!password)
        contract_broken("WTSConnectSessionW needs a password, if an empty one");
    return report("connect " + std::to_string(from == WTS_CURRENT_SESSION ? own : from) + " to " + std::to_string(to));
}

BOOL WINAPI log_off(HANDLE, DWORD id, BOOL)
{
    return report("log off " + std::to_string(id));
}

// The session's programs go on running without a screen.
BOOL WINAPI disconnect(HANDLE, DWORD id, BOOL)
{
    for (Session &session : sessions)
        if (session.id == id)
            session.state = WTSDisconnected;
    return report("disconnect " + std::to_string(id));
}

BOOL WINAPI lock()
{
    return report("lock");
}

void install()
{
    const wchar_t *given = _wgetenv(L"RIG_SESSIONS");
    std::wistringstream in{given ? given : L"0 1 1  1 0 user"};
    in >> remote >> own >> console;
    for (Session session; in >> session.id >> session.state >> session.user;)
        sessions.push_back(session);

    real_get_system_metrics = hook_export(L"user32.dll", "GetSystemMetrics", get_system_metrics);
    hook_export(L"user32.dll", "LockWorkStation", lock);
    hook_export(L"kernel32.dll", "WTSGetActiveConsoleSessionId", console_session);
    hook_export(L"kernel32.dll", "ProcessIdToSessionId", process_session);
    hook_export(L"wtsapi32.dll", "WTSEnumerateSessionsW", enumerate);
    hook_export(L"wtsapi32.dll", "WTSQuerySessionInformationW", query);
    hook_export(L"wtsapi32.dll", "WTSFreeMemory", free_memory);
    hook_export(L"wtsapi32.dll", "WTSConnectSessionW", connect_session);
    hook_export(L"wtsapi32.dll", "WTSLogoffSession", log_off);
    hook_export(L"wtsapi32.dll", "WTSDisconnectSession", disconnect);
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void *)
{
    if (reason == DLL_PROCESS_ATTACH)
        install();
    return TRUE;
}
