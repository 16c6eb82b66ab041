// This machine's network interfaces.
#pragma once

#include "transport/address.h"

#include <cstdint>
#include <string>
#include <vector>

struct NetworkInterface {
    std::string alias;
    uint32_t index = 0;
    std::string description;
    bool wireless = false;
    float speed_mbps = 0;
};

// The interface that the default route leaves by; without such a route, the first eight there are.
std::vector<NetworkInterface> nat_best_interface();

// The private IPv4 addresses of the adapters that are up and have a gateway, tunnels and loopback left out.
std::vector<IpAddress> lan_addresses();
