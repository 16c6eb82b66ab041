#include "host/capture/console_session.h"

#include "core/process.h"
#include "tesqua/win32.h"

#include <wtsapi32.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr DWORD SERVICES_SESSION = 0;

struct Session {
    DWORD id;
    WTS_CONNECTSTATE_CLASS state;
};

std::vector<Session> list_sessions()
{
    Unique<WTS_SESSION_INFOW *, WTSFreeMemory> found;
    DWORD count = 0;
    if (!WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, found.put(), &count))
        return {};

    std::vector<Session> sessions;
    for (DWORD i = 0; i < count; i++)
        sessions.push_back({found.get()[i].SessionId, found.get()[i].State});
    return sessions;
}

std::optional<std::wstring> session_user(DWORD session)
{
    Unique<wchar_t *, WTSFreeMemory> name;
    DWORD size = 0;
    if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, session, WTSUserName, name.put(), &size))
        return std::nullopt;
    return name.get();
}

bool is_unattended(DWORD id)
{
    return std::ranges::any_of(list_sessions(),
                               [&](const Session &session) { return session.id == id && session.state != WTSActive; });
}

void move_to_console(bool only_unattended)
{
    const DWORD console = WTSGetActiveConsoleSessionId();
    const DWORD own = process_session_id();
    if (console == NO_SESSION || (only_unattended && !is_unattended(own)))
        return;

    const std::optional<std::wstring> console_user = session_user(console);
    if (!console_user || (!console_user->empty() && console_user != session_user(own)))
        return;

    // Whoever stands at the machine must not find the session open.
    wchar_t no_password[] = L"";
    WTSConnectSessionW(WTS_CURRENT_SESSION, console, no_password, TRUE);
    LockWorkStation();
}

// Disconnected, not logged off: their users' work stays, and the console is free for this session.
void disconnect_others()
{
    const DWORD own = process_session_id();
    if (own == NO_SESSION)
        return;

    for (const Session &session : list_sessions())
        if (session.state == WTSActive && session.id != SERVICES_SESSION && session.id != own)
            WTSDisconnectSession(WTS_CURRENT_SERVER_HANDLE, session.id, TRUE);
}

} // namespace

void console_session_reconnect(bool on_connect)
{
    if (GetSystemMetrics(SM_REMOTESESSION))
        move_to_console(on_connect);
    else if (on_connect)
        disconnect_others();
}

bool session_has_user()
{
    return !session_user(process_session_id()).value_or(L"").empty();
}
