#include "proxy.h"

#include "tesqua/text.h"

#include <algorithm>
#include <string>

namespace {

void free_global(wchar_t *text)
{
    GlobalFree(text);
}

using GlobalText = Unique<wchar_t *, free_global>;

std::wstring taken(wchar_t *text)
{
    const GlobalText owned{text};
    return text ? std::wstring{text} : std::wstring{};
}

// The server alone: the path and query may hold what no script should see.
std::wstring server_url(const tsq_http_args &args)
{
    return (args.secure ? L"https://" : L"http://") + args.host + L":" + std::to_wstring(args.port) + L"/";
}

} // namespace

ProxyChoice proxy_choice(const char *proxy)
{
    if (!proxy || !*proxy)
        return {.access = WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY};

    ProxyChoice choice;
    std::wstring *const fields[] = {&choice.proxies, &choice.bypass, &choice.script};
    std::string_view rest{proxy};
    for (std::wstring *field : fields) {
        const size_t end = std::min(rest.find('\n'), rest.size());
        *field = widen(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    if (!choice.proxies.empty())
        choice.access = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    return choice;
}

ProxyChoice proxy_current_user()
{
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG settings{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&settings))
        return {.access = WINHTTP_ACCESS_TYPE_DEFAULT_PROXY};

    ProxyChoice choice{.proxies = taken(settings.lpszProxy),
                       .bypass = taken(settings.lpszProxyBypass),
                       .script = taken(settings.lpszAutoConfigUrl),
                       .detect = settings.fAutoDetect != FALSE};
    if (!choice.proxies.empty())
        choice.access = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    return choice;
}

bool proxy_run_script(ProxyChoice &choice, const tsq_http_args &args)
{
    if (choice.script.empty() && !choice.detect)
        return false;

    const InternetHandle query{WinHttpOpen(NET_DEFAULT_USER_AGENT, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                           WINHTTP_NO_PROXY_BYPASS, 0)};
    WINHTTP_AUTOPROXY_OPTIONS options{.fAutoLogonIfChallenged = TRUE};
    if (choice.detect) {
        options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }

    // As the browser does: the script found on the network, then the one named, then the named proxy.
    WINHTTP_PROXY_INFO found{};
    const std::wstring url = server_url(args);
    bool answered = query && choice.detect && WinHttpGetProxyForUrl(query, url.c_str(), &options, &found);
    if (query && !answered && !choice.script.empty()) {
        options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = choice.script.c_str();
        answered = WinHttpGetProxyForUrl(query, url.c_str(), &options, &found);
    }
    if (!answered) {
        log_last_error("WinHttpGetProxyForUrl", "net_open_session");
        return false;
    }

    choice.access = found.dwAccessType;
    choice.proxies = taken(found.lpszProxy);
    choice.bypass = taken(found.lpszProxyBypass);
    return true;
}
