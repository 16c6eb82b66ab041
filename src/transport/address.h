// IP addresses as values.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

struct IpAddress {
    std::array<uint8_t, 16> bytes{}; // an IPv4 address in its IPv4-mapped form

    static IpAddress from_v4(std::span<const uint8_t, 4> v4)
    {
        return {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, v4[0], v4[1], v4[2], v4[3]}};
    }

    std::span<const uint8_t, 4> v4() const { return std::span{bytes}.last<4>(); }
    bool is_v4() const { return *this == from_v4(v4()); }

    // Within 10.0.0.0/8, 172.16.0.0/12 or 192.168.0.0/16.
    bool is_private_v4() const
    {
        const uint8_t first = v4()[0], second = v4()[1];
        return is_v4() && (first == 10 || (first == 172 && (second & 0xF0) == 16) || (first == 192 && second == 168));
    }

    bool operator==(const IpAddress &) const = default;
};

struct Endpoint {
    IpAddress ip;
    uint16_t port = 0;

    bool operator==(const Endpoint &) const = default;
};

// Takes dotted IPv4 and every form of IPv6.
std::optional<IpAddress> ip_parse(const char *text);

// An IPv4 address becomes "::ffff:a.b.c.d".
std::string ip_text(const IpAddress &ip);
std::string ip_dotted_text(const IpAddress &ip);

enum class IpFamily {
    V4,
    V6,
};

// May block for seconds.
std::optional<IpAddress> ip_resolve(const char *host, IpFamily family);
