// The proxy that every HTTP and WebSocket request of the process goes through.
#pragma once

#include <cstdint>

// Call at start, before any request. With an empty address the console user's system proxy is taken: the proxies and
// their bypass list when they are on, and the user's proxy script. A proxy text (as in tesqua/http.h) that does not
// fit in 1,023 bytes is logged and not used.
void proxy_resolve(const char *scheme, const char *address, const char *path, uint16_t port);

// Null when the system chooses.
const char *proxy_url();
