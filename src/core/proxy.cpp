#include "core/proxy.h"

#include "core/log.h"
#include "core/process.h"
#include "tesqua/text.h"
#include "tesqua/win32.h"

namespace {

constexpr const wchar_t *INTERNET_SETTINGS = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

char proxy[1024];

std::string console_user_proxy()
{
    const AsConsoleUser user;
    UniqueKey hive;
    if (!user || RegOpenCurrentUser(KEY_READ, hive.put()) != ERROR_SUCCESS)
        return {};

    const auto read = [&](const wchar_t *name, DWORD type, void *value, DWORD size) {
        return RegGetValueW(hive, INTERNET_SETTINGS, name, type, nullptr, value, &size) == ERROR_SUCCESS;
    };
    DWORD enabled = 0;
    wchar_t server[4096];
    if (read(L"ProxyEnable", RRF_RT_REG_DWORD, &enabled, sizeof enabled) && enabled == 1 &&
        read(L"ProxyServer", RRF_RT_REG_SZ, server, sizeof server))
        return narrow(server);
    return {};
}

} // namespace

void proxy_resolve(const char *scheme, const char *address, const char *path, uint16_t port)
{
    const std::string text =
        *address ? format_text("%s%s%s:%u%s", scheme, *scheme ? "://" : "", address, port, path) : console_user_proxy();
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
