// The way from a WinHTTP session to a server: a proxy that the caller names, or the one that the system chooses.
#pragma once

#include "connection.h"

// How a session is opened for a proxy text (see tesqua/http.h), before its script has had its say.
struct ProxyChoice {
    DWORD access = WINHTTP_ACCESS_TYPE_NO_PROXY;
    std::wstring proxies; // for WINHTTP_ACCESS_TYPE_NAMED_PROXY
    std::wstring bypass;
    std::wstring script; // asked first, when not empty
    bool detect = false; // a script is looked for on the network before that one
};

// Any thread. A null or empty text leaves the choice to the system: WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, which
// WinHTTP has from Windows 8.1 on.
ProxyChoice proxy_choice(const char *proxy);

// Where WinHTTP has no automatic type: the current user's settings, as the system's browser reads them.
ProxyChoice proxy_current_user();

// Asks the choice's script for the proxy to the request's server, and puts its answer in the place of the choice's
// proxies. False without a script, or when it gave no answer: the choice then stays. Blocks while the script is
// fetched and run.
bool proxy_run_script(ProxyChoice &choice, const tsq_http_args &args);
