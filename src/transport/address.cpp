#include "transport/address.h"

#include "tesqua/own.h"
#include "transport/winsock_address.h"

std::optional<IpAddress> ip_parse(const char *text)
{
    if (in_addr v4; inet_pton(AF_INET, text, &v4) == 1)
        return ip_from(v4);
    if (in6_addr v6; inet_pton(AF_INET6, text, &v6) == 1)
        return ip_from(v6);
    return std::nullopt;
}

std::string ip_dotted_text(const IpAddress &ip)
{
    const in_addr address = to_in_addr(ip);
    char text[INET_ADDRSTRLEN]{};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

std::string ip_text(const IpAddress &ip)
{
    if (ip.is_v4())
        return "::ffff:" + ip_dotted_text(ip);

    const in6_addr address = to_in6_addr(ip);
    char text[INET6_ADDRSTRLEN]{};
    inet_ntop(AF_INET6, &address, text, sizeof text);
    return text;
}

std::optional<IpAddress> ip_resolve(const char *host, IpFamily family)
{
    addrinfo hints{};
    hints.ai_family = family == IpFamily::V4 ? AF_INET : AF_INET6;
    hints.ai_socktype = SOCK_DGRAM;

    Unique<addrinfo *, freeaddrinfo> found;
    if (getaddrinfo(host, nullptr, &hints, found.put()) != 0)
        return std::nullopt;
    return ip_from(found->ai_addr);
}
