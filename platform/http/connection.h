// What HTTP requests and WebSockets share: taking a URL and a header block apart, and the way to a WinHTTP request.
#pragma once

#include "tesqua/win32.h"

#include <winhttp.h>

#include <cstdint>
#include <optional>
#include <string>

using InternetHandle = Unique<HINTERNET, WinHttpCloseHandle>;

// For requests whose headers name no agent.
constexpr const wchar_t *NET_DEFAULT_USER_AGENT = L"rovezidez/v4.0";

// Wiped when destroyed, since the query and the headers may hold a session id.
struct tsq_http_args {
    bool secure = false;
    uint16_t port = 0;
    std::wstring user_agent;
    std::wstring host;
    std::wstring path;
    std::wstring headers;

    ~tsq_http_args();
};

// "ws" and "wss" count as "http" and "https". headers may be null.
bool net_make_args(const char *url, const char *headers, tsq_http_args *args);

// What may be logged of a URL: all before its query.
std::string net_loggable_url(const char *url);

// flags are those of WinHttpOpen.
InternetHandle net_open_session(const tsq_http_args &args, const char *proxy, DWORD flags);

// The members are closed in reverse, the request first.
struct NetRequest {
    InternetHandle connection;
    InternetHandle request;
};

// request is empty on failure.
NetRequest net_open_request(HINTERNET session, const tsq_http_args &args, const char *method, int32_t timeout_ms);

// The body must stay valid until the request has been sent.
bool net_send_request(HINTERNET request, const tsq_http_args &args, const void *body, DWORD body_size, void *context);

// A numeric header of the reply, named by its WINHTTP_QUERY_ constant.
std::optional<DWORD> net_reply_number(HINTERNET request, DWORD header);
