#include "connection.h"

#include "proxy.h"
#include "tesqua/memory.h"
#include "tesqua/text.h"

#include <algorithm>
#include <ranges>

namespace {

struct Header {
    std::string_view key;
    std::string_view value;
};

void wipe_wide(std::wstring &text)
{
    TSQ_SecureZero(text.data(), text.size() * sizeof(wchar_t));
}

std::wstring tsq_url_ws_to_http(std::string_view url)
{
    std::wstring wide = widen(url);
    if (starts_with_nocase(url, "wss"))
        wide.replace(0, 3, L"https");
    else if (starts_with_nocase(url, "ws"))
        wide.replace(0, 2, L"http");
    return wide;
}

std::optional<Header> tsq_header_parse(std::string_view line)
{
    size_t key_end = line.find_first_of(" :");
    size_t value_begin = key_end == line.npos ? line.npos : line.find_first_not_of(" \t", key_end + 1);
    if (value_begin == line.npos)
        return std::nullopt;
    return Header{line.substr(0, key_end), line.substr(value_begin)};
}

void tsq_header_add(const Header &header, tsq_http_args *args)
{
    std::wstring value = widen(header.value);
    if (TSQ_Strcasecmp(std::string{header.key}.c_str(), "User-Agent") != 0)
        args->headers.append(widen(header.key)).append(L": ").append(value).append(L"\r\n");
    else if (args->user_agent.empty())
        args->user_agent = value;
    wipe_wide(value);
}

void add_headers(std::string_view block, tsq_http_args *args)
{
    // Room for the worst case, so that growing leaves no copy behind.
    args->headers.reserve(2 * block.size());

    for (auto range : std::views::split(block, '\n')) {
        std::string_view line{range.begin(), std::ranges::find(range, '\r')};
        if (line.empty())
            continue;

        std::optional<Header> header = tsq_header_parse(line);
        if (!header)
            break;
        tsq_header_add(*header, args);
    }
}

} // namespace

tsq_http_args::~tsq_http_args()
{
    wipe_wide(path);
    wipe_wide(headers);
}

bool net_make_args(const char *url, const char *headers, tsq_http_args *args)
{
    add_headers(headers ? headers : "", args);

    std::wstring wide_url = tsq_url_ws_to_http(url);
    ScopeExit wipe_url{[&] { wipe_wide(wide_url); }};

    // A length without a buffer asks for a pointer into the URL.
    URL_COMPONENTS parts{.dwStructSize = sizeof parts};
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = MAXDWORD;
    if (!WinHttpCrackUrl(wide_url.c_str(), 0, 0, &parts)) {
        DWORD error = GetLastError();
        TSQ_Log(__func__, "'WinHttpCrackUrl' failed to parse '%s' with error 0x%lX", net_loggable_url(url).c_str(),
                error);
        return false;
    }

    args->secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    args->port = parts.nPort;
    if (args->port == 0)
        args->port = args->secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
    args->host.assign(parts.lpszHostName, parts.dwHostNameLength);
    args->path.assign(parts.lpszUrlPath, parts.dwUrlPathLength).append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    return true;
}

std::string net_loggable_url(const char *url)
{
    return {url, strcspn(url, "?#")};
}

InternetHandle net_open_session(const tsq_http_args &args, const char *proxy, DWORD flags)
{
    const wchar_t *agent = args.user_agent.empty() ? NET_DEFAULT_USER_AGENT : args.user_agent.c_str();
    ProxyChoice choice = proxy_choice(proxy);
    const auto open = [&] {
        const bool named = choice.access == WINHTTP_ACCESS_TYPE_NAMED_PROXY;
        return WinHttpOpen(agent, choice.access, named ? choice.proxies.c_str() : WINHTTP_NO_PROXY_NAME,
                           named && !choice.bypass.empty() ? choice.bypass.c_str() : WINHTTP_NO_PROXY_BYPASS, flags);
    };

    // Before Windows 8.1, WinHTTP refuses the automatic type.
    proxy_run_script(choice, args);
    InternetHandle session{open()};
    if (!session && choice.access == WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY) {
        choice = proxy_current_user();
        proxy_run_script(choice, args);
        session.reset(open());
    }

    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    if (session && !WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols))
        session.reset();
    return session;
}

NetRequest net_open_request(HINTERNET session, const tsq_http_args &args, const char *method, int32_t timeout_ms)
{
    NetRequest opened{InternetHandle{WinHttpConnect(session, args.host.c_str(), args.port, 0)}};
    if (opened.connection) {
        opened.request.reset(WinHttpOpenRequest(opened.connection, widen(method).c_str(), args.path.c_str(), nullptr,
                                                nullptr, nullptr, args.secure ? WINHTTP_FLAG_SECURE : 0));
    }

    // The wait for the reply's headers has a limit of its own, which WinHttpSetTimeouts leaves alone.
    if (DWORD limit_ms = timeout_ms; opened.request && timeout_ms > 0)
        WinHttpSetOption(opened.request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &limit_ms, sizeof limit_ms);
    return opened;
}

bool net_send_request(HINTERNET request, const tsq_http_args &args, const void *body, DWORD body_size, void *context)
{
    const wchar_t *headers = args.headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : args.headers.c_str();
    return WinHttpSendRequest(request, headers, static_cast<DWORD>(args.headers.size()), const_cast<void *>(body),
                              body_size, body_size, reinterpret_cast<DWORD_PTR>(context));
}

std::optional<DWORD> net_reply_number(HINTERNET request, DWORD header)
{
    DWORD number = 0;
    DWORD size = sizeof number;
    if (!WinHttpQueryHeaders(request, header | WINHTTP_QUERY_FLAG_NUMBER, nullptr, &number, &size, nullptr))
        return std::nullopt;
    return number;
}
