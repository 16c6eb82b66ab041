// Conversions between our addresses and Winsock's.
#pragma once

#include "transport/address.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <bit>

inline IpAddress ip_from(const in_addr &address)
{
    return IpAddress::from_v4(std::bit_cast<std::array<uint8_t, 4>>(address));
}

inline IpAddress ip_from(const in6_addr &address)
{
    return {std::bit_cast<decltype(IpAddress::bytes)>(address)};
}

// The address must be of the IPv4 or the IPv6 family.
inline IpAddress ip_from(const sockaddr *address)
{
    if (address->sa_family == AF_INET)
        return ip_from(reinterpret_cast<const sockaddr_in *>(address)->sin_addr);
    return ip_from(reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr);
}

inline in_addr to_in_addr(const IpAddress &ip)
{
    const auto v4 = ip.v4();
    return std::bit_cast<in_addr>(std::array{v4[0], v4[1], v4[2], v4[3]});
}

inline in6_addr to_in6_addr(const IpAddress &ip)
{
    return std::bit_cast<in6_addr>(ip.bytes);
}
