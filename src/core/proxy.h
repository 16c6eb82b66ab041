// The proxy that every HTTP and WebSocket request of the process goes through.
#pragma once

#include <cstdint>

// Call at start, before any request. With an empty address the console user's system proxy is taken. A proxy whose
// address does not fit in 1,023 bytes is logged and not used.
void proxy_resolve(const char *scheme, const char *address, const char *path, uint16_t port);

// Null for none.
const char *proxy_url();
