#pragma once

#include <winsock2.h>

// What an SDK instance does for the transport in the product.
struct WinsockScope {
    WinsockScope()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~WinsockScope() { WSACleanup(); }
};
