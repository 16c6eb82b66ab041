#include "core/proxy.h"

#include "core/log.h"
#include "core/process.h"
#include "tesqua/text.h"
#include "tesqua/win32.h"

namespace {

constexpr const wchar_t *INTERNET_SETTINGS = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

char proxy[1024];

// The proxies and the bypass list when the user turned them on, and the script that the user named, as lines of the
// proxy text.
std::string console_user_proxy()
{
    const AsConsoleUser user;
    UniqueKey hive;
    if (!user || RegOpenCurrentUser(KEY_READ, hive.put()) != ERROR_SUCCESS)
        return {};

    const auto read = [&](const wchar_t *name, DWORD type, void *value, DWORD size) {
        return RegGetValueW(hive, INTERNET_SETTINGS, name, type, nullptr, value, &size) == ERROR_SUCCESS;
    };
    const auto text = [&](const wchar_t *name) {
        wchar_t value[4096];
        return read(name, RRF_RT_REG_SZ, value, sizeof value) ? narrow(value) : std::string{};
    };
    DWORD enabled = 0;
    const bool named = read(L"ProxyEnable", RRF_RT_REG_DWORD, &enabled, sizeof enabled) && enabled == 1;

    std::string lines = (named ? text(L"ProxyServer") : "") + "\n" + (named ? text(L"ProxyOverride") : "") + "\n" +
                        text(L"AutoConfigURL");
    while (!lines.empty() && lines.back() == '\n')
        lines.pop_back();
    return lines;
}

} // namespace

void proxy_resolve(const char *scheme, const char *address, const char *path, uint16_t port)
{
    // A proxy is reached by its server and port; a path would make WinHTTP refuse it.
    if (*address && *path)
        app_log(LOG_INFO, "A proxy has no path, so app_proxy_path is left out");
    const std::string text =
        *address ? format_text("%s%s%s:%u", scheme, *scheme ? "://" : "", address, port) : console_user_proxy();
    // Part of an address would lead somewhere else.
    if (!copy_text(proxy, text)) {
        proxy[0] = '\0';
        app_log(LOG_INFO, "The proxy's address is longer than %zu bytes; no proxy is used", sizeof proxy - 1);
    }
}

const char *proxy_url()
{
    return *proxy ? proxy : nullptr;
}
