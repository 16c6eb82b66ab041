#include "app/second_instance.h"

#include "core/process.h"
#include "tesqua/json.h"
#include "tesqua/text.h"
#include "tesqua/time.h"
#include "tesqua/win32.h"

namespace {

constexpr uint16_t PORT = 5309;
constexpr int DATAGRAM_SIZE = 1024;
constexpr uint32_t TURN_MS = 100;
constexpr const char *FUNCTION = "app_client";

sockaddr_in listener_address()
{
    sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(PORT)};
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

UdpSocket open_socket()
{
    return UdpSocket{socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)};
}

std::optional<std::string> parse_link(std::string_view datagram)
{
    Json message = json_parse(datagram);
    if (json_string(message, "x-function") != FUNCTION)
        return std::nullopt;
    if (auto argument = json_string(message, "argv1"))
        return argument;

    char peer_id[32] = "", host_secret[32] = "", connection_name[256] = "";
    if (!json_copy_string(message, "peer_id", peer_id))
        return std::nullopt;
    json_copy_string(message, "host_secret", host_secret);
    json_copy_string(message, "connection_name", connection_name);
    return format_text("peer_id=%s:host_secret=%s:connection_name=%s", peer_id, host_secret, connection_name);
}

} // namespace

void second_instance_forward(const char *argument)
{
    Json message{TSQ_JSONObjectCreate()};
    json_set_string(message, "x-function", FUNCTION);
    json_set_string(message, "argv1", argument ? argument : "");
    json_set_bool(message, "second_instance", true);
    std::string text = json_text(message);

    sockaddr_in address = listener_address();
    if (UdpSocket socket = open_socket())
        sendto(socket.get(), text.c_str(), static_cast<int>(text.size() + 1), 0, reinterpret_cast<sockaddr *>(&address),
               sizeof address);
}

std::unique_ptr<SecondInstanceListener> SecondInstanceListener::create()
{
    UdpSocket socket = open_socket();
    sockaddr_in address = listener_address();
    if (!socket || bind(socket.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return nullptr;
    return std::make_unique<SecondInstanceListener>(std::move(socket));
}

SecondInstanceListener::SecondInstanceListener(UdpSocket socket)
    : socket_{std::move(socket)}, thread_{[this] { second_instance_thread(); }}
{
}

std::optional<std::string> SecondInstanceListener::take_link()
{
    std::lock_guard lock{mutex_};
    return std::exchange(link_, std::nullopt);
}

void SecondInstanceListener::second_instance_thread()
{
    AsConsoleUser user{false};
    for (; running_; TSQ_Sleep(TURN_MS)) {
        char datagram[DATAGRAM_SIZE];
        int size = udp_wait(socket_, 0) ? recv(socket_.get(), datagram, sizeof datagram, 0) : 0;
        if (size <= 0)
            continue;
        if (std::optional<std::string> link = parse_link({datagram, static_cast<size_t>(size)})) {
            std::lock_guard lock{mutex_};
            link_ = std::move(link);
        }
    }
}
