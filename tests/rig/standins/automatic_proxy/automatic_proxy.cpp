// What Windows 8.1 added to WinHTTP and Wine's lacks: WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, which Wine takes for the
// default type and so never reads the user's settings. Here a session of that type reaches each server as the user's
// settings say: through the proxy that the user's proxy script names for it, or else the user's named proxy unless its
// bypass list names the server, or else directly. Wine has no per-request proxy, so a session of the named type is
// opened for each server that needs one, with the options that were set on the caller's session.
//
// On a version older than Windows 8.1 that Wine is told to be, the automatic type is refused, as Windows does.
#include "hook.h"

#include <winhttp.h>

#include <array>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr DWORD FIRST_AUTOMATIC_BUILD = 9600;
constexpr const wchar_t *INTERNET_SETTINGS = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

struct Option {
    DWORD name;
    std::vector<uint8_t> value;
};

struct AutomaticSession {
    std::wstring agent;
    DWORD flags;
    std::vector<Option> options;
    std::array<int, 4> timeouts{};
    bool timed = false;
    std::vector<HINTERNET> named; // opened for its servers, closed with it
};

std::mutex lock;
std::map<HINTERNET, AutomaticSession> sessions;

decltype(WinHttpOpen) *real_open;
decltype(WinHttpConnect) *real_connect;
decltype(WinHttpSetOption) *real_set_option;
decltype(WinHttpSetTimeouts) *real_set_timeouts;
decltype(WinHttpCloseHandle) *real_close;

DWORD windows_build()
{
    using GetVersion = LONG WINAPI(OSVERSIONINFOW *);
    void *found = reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion"));
    OSVERSIONINFOW version{.dwOSVersionInfoSize = sizeof version};
    return found && reinterpret_cast<GetVersion *>(found)(&version) == 0 ? version.dwBuildNumber : 0;
}

std::wstring user_setting(const wchar_t *name)
{
    wchar_t value[4096];
    DWORD size = sizeof value;
    return RegGetValueW(HKEY_CURRENT_USER, INTERNET_SETTINGS, name, RRF_RT_REG_SZ, nullptr, value, &size) ==
                   ERROR_SUCCESS
               ? value
               : L"";
}

bool named_proxy_on()
{
    DWORD enabled = 0, size = sizeof enabled;
    return RegGetValueW(HKEY_CURRENT_USER, INTERNET_SETTINGS, L"ProxyEnable", RRF_RT_REG_DWORD, nullptr, &enabled,
                        &size) == ERROR_SUCCESS &&
           enabled == 1;
}

struct Way {
    std::wstring proxies, bypass; // no proxies: directly
};

// The user's script first, then the user's named proxy.
Way way_to(const wchar_t *server, INTERNET_PORT port)
{
    if (const std::wstring script = user_setting(L"AutoConfigURL"); !script.empty()) {
        const HINTERNET query = real_open(L"stand-in", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
        WINHTTP_AUTOPROXY_OPTIONS options{.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL, .lpszAutoConfigUrl = script.c_str()};
        WINHTTP_PROXY_INFO found{};
        const std::wstring url = (port == INTERNET_DEFAULT_HTTP_PORT ? L"http://" : L"https://") +
                                 std::wstring{server} + L":" + std::to_wstring(port) + L"/";
        const bool answered = query && WinHttpGetProxyForUrl(query, url.c_str(), &options, &found);
        real_close(query);
        if (answered) {
            Way way{found.lpszProxy ? found.lpszProxy : L"", found.lpszProxyBypass ? found.lpszProxyBypass : L""};
            GlobalFree(found.lpszProxy);
            GlobalFree(found.lpszProxyBypass);
            return way;
        }
    }
    if (named_proxy_on())
        return {user_setting(L"ProxyServer"), user_setting(L"ProxyOverride")};
    return {};
}

HINTERNET WINAPI open(LPCWSTR agent, DWORD access, LPCWSTR proxy, LPCWSTR bypass, DWORD flags)
{
    if (access != WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY)
        return real_open(agent, access, proxy, bypass, flags);
    if (windows_build() < FIRST_AUTOMATIC_BUILD) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }

    const HINTERNET session = real_open(agent, WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, flags);
    std::lock_guard guard{lock};
    if (session)
        sessions[session] = {agent ? agent : L"", flags};
    return session;
}

BOOL WINAPI set_option(HINTERNET handle, DWORD name, LPVOID value, DWORD size)
{
    {
        std::lock_guard guard{lock};
        if (const auto found = sessions.find(handle); found != sessions.end()) {
            const auto *bytes = static_cast<const uint8_t *>(value);
            found->second.options.push_back({name, {bytes, bytes + size}});
        }
    }
    return real_set_option(handle, name, value, size);
}

BOOL WINAPI set_timeouts(HINTERNET handle, int resolve, int connect, int send, int receive)
{
    {
        std::lock_guard guard{lock};
        if (const auto found = sessions.find(handle); found != sessions.end()) {
            found->second.timed = true;
            found->second.timeouts = {resolve, connect, send, receive};
        }
    }
    return real_set_timeouts(handle, resolve, connect, send, receive);
}

HINTERNET WINAPI connect(HINTERNET session, LPCWSTR server, INTERNET_PORT port, DWORD reserved)
{
    std::unique_lock guard{lock};
    const auto found = sessions.find(session);
    if (found == sessions.end() || !server)
        return real_connect(session, server, port, reserved);
    AutomaticSession automatic = found->second;
    guard.unlock();

    const Way way = way_to(server, port);
    if (way.proxies.empty())
        return real_connect(session, server, port, reserved);

    const HINTERNET named =
        real_open(automatic.agent.c_str(), WINHTTP_ACCESS_TYPE_NAMED_PROXY, way.proxies.c_str(),
                  way.bypass.empty() ? WINHTTP_NO_PROXY_BYPASS : way.bypass.c_str(), automatic.flags);
    if (!named)
        return nullptr;
    for (Option &option : automatic.options)
        real_set_option(named, option.name, option.value.data(), static_cast<DWORD>(option.value.size()));
    if (automatic.timed)
        real_set_timeouts(named, automatic.timeouts[0], automatic.timeouts[1], automatic.timeouts[2],
                          automatic.timeouts[3]);

    guard.lock();
    sessions[session].named.push_back(named);
    guard.unlock();
    return real_connect(named, server, port, reserved);
}

BOOL WINAPI close(HINTERNET handle)
{
    std::vector<HINTERNET> named;
    {
        std::lock_guard guard{lock};
        if (const auto found = sessions.find(handle); found != sessions.end()) {
            named = std::move(found->second.named);
            sessions.erase(found);
        }
    }
    for (HINTERNET session : named)
        real_close(session);
    return real_close(handle);
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void *)
{
    if (reason == DLL_PROCESS_ATTACH) {
        real_open = hook_export(L"winhttp.dll", "WinHttpOpen", open);
        real_connect = hook_export(L"winhttp.dll", "WinHttpConnect", connect);
        real_set_option = hook_export(L"winhttp.dll", "WinHttpSetOption", set_option);
        real_set_timeouts = hook_export(L"winhttp.dll", "WinHttpSetTimeouts", set_timeouts);
        real_close = hook_export(L"winhttp.dll", "WinHttpCloseHandle", close);
    }
    return TRUE;
}
