// Dual-stack UDP sockets that remember which local address a datagram arrived on. An IPv4 address is always held in its
// IPv4-mapped IPv6 form. Winsock must have been started. Failures are MORVEK_ERR_SOCKET minus the Winsock error.
#pragma once

#include "transport/address.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

class UdpSocket {
public:
    UdpSocket() = default;
    explicit UdpSocket(uintptr_t handle) : handle_{handle} {}
    UdpSocket(UdpSocket &&other) noexcept : handle_{std::exchange(other.handle_, NONE)} {}
    UdpSocket &operator=(UdpSocket other) noexcept
    {
        std::swap(handle_, other.handle_);
        return *this;
    }
    ~UdpSocket();

    explicit operator bool() const { return handle_ != NONE; }
    uintptr_t get() const { return handle_; } // a SOCKET

private:
    static constexpr uintptr_t NONE = ~uintptr_t{0};
    uintptr_t handle_ = NONE;
};

// The address and interface of this machine that a datagram arrived on, or is to leave from.
struct LocalSource {
    IpAddress ip;
    uint32_t interface_index = 0;
};

struct UdpPath {
    Endpoint peer;
    std::optional<LocalSource> source; // without one the system chooses
};

struct UdpDatagram {
    std::span<uint8_t> bytes; // within the buffer given to udp_receive()
    UdpPath path;
};

// Opens a non-blocking socket on every local address. Port 0 asks for any port.
int32_t nat_socket_open(UdpSocket &socket, uint16_t port);

uint16_t udp_local_port(const UdpSocket &socket);
int32_t udp_set_buffer_sizes(const UdpSocket &socket, int bytes);
void udp_set_ttl(const UdpSocket &socket, int ttl);

int32_t udp_send(const UdpSocket &socket, std::span<const uint8_t> bytes, const UdpPath &path);

// MORVEK_WRN_TIMEOUT when nothing is waiting, or when what was waiting is gone: the news of a network reset, or a
// datagram larger than the buffer, which the system discards. Neither is worth a word, since anyone may send them.
int32_t udp_receive(const UdpSocket &socket, std::span<uint8_t> buffer, UdpDatagram &datagram);

constexpr size_t UDP_WAIT_MAX = 20;

// Waits until a socket is readable. Bit i of the result is set when sockets[i] is.
uint32_t udp_wait(std::span<const UdpSocket *const> sockets, uint32_t timeout_ms);
bool udp_wait(const UdpSocket &socket, uint32_t timeout_ms);

// Whether a failure only says that there is no way to the peer, as is normal for most candidates.
bool udp_is_unreachable(int32_t code);
