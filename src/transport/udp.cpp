#include "transport/udp.h"

#include "core/status.h"
#include "tesqua/time.h"
#include "transport/winsock_address.h"

#include <mswsock.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// Room for the packet information of both families, which a dual-stack socket may deliver together.
struct alignas(WSACMSGHDR) ControlBuffer {
    char bytes[WSA_CMSG_SPACE(sizeof(IN6_PKTINFO)) + WSA_CMSG_SPACE(sizeof(IN_PKTINFO))]{};
};

std::atomic<LPFN_WSARECVMSG> receive_message;

constexpr int32_t socket_code(int error)
{
    return MORVEK_ERR_SOCKET - error;
}

int32_t last_socket_code()
{
    return socket_code(WSAGetLastError());
}

bool set_option(const UdpSocket &socket, int level, int name, int value)
{
    return setsockopt(socket.get(), level, name, reinterpret_cast<const char *>(&value), sizeof value) == 0;
}

bool fetch_receive_message(const UdpSocket &socket)
{
    if (receive_message)
        return true;

    GUID id = WSAID_WSARECVMSG;
    LPFN_WSARECVMSG function = nullptr;
    DWORD size = 0;
    if (WSAIoctl(socket.get(), SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &function, sizeof function, &size,
                 nullptr, nullptr) != 0)
        return false;
    receive_message = function;
    return true;
}

bool configure(const UdpSocket &socket)
{
    u_long non_blocking = 1;
    BOOL report_resets = FALSE;
    DWORD size = 0;
    return set_option(socket, IPPROTO_IPV6, IPV6_V6ONLY, 0) && set_option(socket, IPPROTO_IPV6, IPV6_PKTINFO, 1) &&
           set_option(socket, IPPROTO_IP, IP_PKTINFO, 1) && ioctlsocket(socket.get(), FIONBIO, &non_blocking) == 0 &&
           WSAIoctl(socket.get(), SIO_UDP_CONNRESET, &report_resets, sizeof report_resets, nullptr, 0, &size, nullptr,
                    nullptr) == 0 &&
           set_option(socket, IPPROTO_IPV6, IPV6_PROTECTION_LEVEL, PROTECTION_LEVEL_EDGERESTRICTED);
}

sockaddr_in6 to_sockaddr(const Endpoint &endpoint)
{
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = to_in6_addr(endpoint.ip);
    address.sin6_port = htons(endpoint.port);
    return address;
}

template <typename Info>
WSABUF write_control(ControlBuffer &buffer, int level, int type, const Info &info)
{
    auto *header = reinterpret_cast<WSACMSGHDR *>(buffer.bytes);
    *header = {WSA_CMSG_LEN(sizeof info), level, type};
    memcpy(WSA_CMSG_DATA(header), &info, sizeof info);
    return {WSA_CMSG_SPACE(sizeof info), buffer.bytes};
}

WSABUF write_source(ControlBuffer &buffer, const LocalSource &source)
{
    if (source.ip.is_v4())
        return write_control(buffer, IPPROTO_IP, IP_PKTINFO, IN_PKTINFO{to_in_addr(source.ip), source.interface_index});
    return write_control(buffer, IPPROTO_IPV6, IPV6_PKTINFO,
                         IN6_PKTINFO{to_in6_addr(source.ip), source.interface_index});
}

std::optional<LocalSource> read_source(WSAMSG &message)
{
    for (WSACMSGHDR *header = WSA_CMSG_FIRSTHDR(&message); header; header = WSA_CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO) {
            const auto *info = reinterpret_cast<const IN_PKTINFO *>(WSA_CMSG_DATA(header));
            return LocalSource{ip_from(info->ipi_addr), info->ipi_ifindex};
        }
        if (header->cmsg_level == IPPROTO_IPV6 && header->cmsg_type == IPV6_PKTINFO) {
            const auto *info = reinterpret_cast<const IN6_PKTINFO *>(WSA_CMSG_DATA(header));
            return LocalSource{ip_from(info->ipi6_addr), info->ipi6_ifindex};
        }
    }
    return std::nullopt;
}

} // namespace

UdpSocket::~UdpSocket()
{
    if (*this)
        closesocket(handle_);
}

int32_t nat_socket_open(UdpSocket &socket, uint16_t port)
{
    // A child process that inherited the socket would keep its port busy.
    UdpSocket opened{
        WSASocketW(AF_INET6, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT)};
    const sockaddr_in6 any = to_sockaddr({{}, port});
    if (!opened || !configure(opened) || !fetch_receive_message(opened) ||
        bind(opened.get(), reinterpret_cast<const sockaddr *>(&any), sizeof any) != 0)
        return last_socket_code();

    socket = std::move(opened);
    return MORVEK_OK;
}

uint16_t udp_local_port(const UdpSocket &socket)
{
    sockaddr_in6 address{};
    int size = sizeof address;
    getsockname(socket.get(), reinterpret_cast<sockaddr *>(&address), &size);
    return ntohs(address.sin6_port);
}

int32_t udp_set_buffer_sizes(const UdpSocket &socket, int bytes)
{
    const bool set =
        set_option(socket, SOL_SOCKET, SO_RCVBUF, bytes) && set_option(socket, SOL_SOCKET, SO_SNDBUF, bytes);
    return set ? MORVEK_OK : last_socket_code();
}

void udp_set_ttl(const UdpSocket &socket, int ttl)
{
    set_option(socket, IPPROTO_IP, IP_TTL, ttl);
}

int32_t udp_send(const UdpSocket &socket, std::span<const uint8_t> bytes, const UdpPath &path)
{
    sockaddr_in6 address = to_sockaddr(path.peer);
    WSABUF data{static_cast<ULONG>(bytes.size()), reinterpret_cast<char *>(const_cast<uint8_t *>(bytes.data()))};
    ControlBuffer control;
    WSAMSG message{reinterpret_cast<sockaddr *>(&address), sizeof address, &data, 1, {}, 0};
    if (path.source)
        message.Control = write_source(control, *path.source);

    DWORD sent = 0;
    if (WSASendMsg(socket.get(), &message, 0, &sent, nullptr, nullptr) != 0)
        return last_socket_code();
    return sent > 0 ? MORVEK_OK : MORVEK_ERR_SOCKET;
}

int32_t udp_receive(const UdpSocket &socket, std::span<uint8_t> buffer, UdpDatagram &datagram)
{
    sockaddr_in6 address{};
    WSABUF data{static_cast<ULONG>(buffer.size()), reinterpret_cast<char *>(buffer.data())};
    ControlBuffer control;
    WSAMSG message{
        reinterpret_cast<sockaddr *>(&address), sizeof address, &data, 1, {sizeof control.bytes, control.bytes}, 0};

    DWORD received = 0;
    if (receive_message.load()(socket.get(), &message, &received, nullptr, nullptr) != 0) {
        // A network reset is the news that a probe ran out of hops, as it was meant to. A datagram too large for
        // any of ours was cut and dropped.
        const int error = WSAGetLastError();
        return error == WSAEWOULDBLOCK || error == WSAENETRESET || error == WSAEMSGSIZE ? MORVEK_WRN_TIMEOUT
                                                                                        : socket_code(error);
    }

    datagram.bytes = buffer.first(received);
    datagram.path = {{ip_from(address.sin6_addr), ntohs(address.sin6_port)}, read_source(message)};
    return MORVEK_OK;
}

uint32_t udp_wait(std::span<const UdpSocket *const> sockets, uint32_t timeout_ms)
{
    const size_t count = std::min(sockets.size(), UDP_WAIT_MAX);
    WSAPOLLFD polled[UDP_WAIT_MAX];
    for (size_t i = 0; i < count; i++)
        polled[i] = {sockets[i]->get(), POLLIN, 0};

    if (WSAPoll(polled, static_cast<ULONG>(count), static_cast<int>(timeout_ms)) < 0) {
        TSQ_Sleep(timeout_ms);
        return 0;
    }

    // An error counts as readable, since only a receive takes it away.
    uint32_t readable = 0;
    for (size_t i = 0; i < count; i++)
        readable |= uint32_t{polled[i].revents != 0} << i;
    return readable;
}

bool udp_wait(const UdpSocket &socket, uint32_t timeout_ms)
{
    return udp_wait(std::array{&socket}, timeout_ms) != 0;
}

bool udp_is_unreachable(int32_t code)
{
    return code == socket_code(WSAEHOSTUNREACH) || code == socket_code(WSAENETUNREACH) ||
           code == socket_code(WSAEHOSTDOWN);
}
