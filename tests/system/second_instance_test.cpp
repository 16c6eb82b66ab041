// The listener of the running instance, fed by hand as any local program may.
#include "app/second_instance.h"

#include "tesqua/time.h"
#include "tesqua/win32.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr uint16_t LISTENER_PORT = 5309;
constexpr size_t DATAGRAM_SIZE = 1024;

std::optional<std::string> handed_over(SecondInstanceListener &listener, std::string_view datagram)
{
    UdpSocket sender{socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)};
    sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(LISTENER_PORT)};
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(sender.get(), datagram.data(), static_cast<int>(datagram.size()), 0,
           reinterpret_cast<const sockaddr *>(&address), sizeof address);
    for (TSQ_Time start = TSQ_GetTime(); ms_since(start) < 10'000; TSQ_Sleep(10))
        if (std::optional<std::string> link = listener.take_link())
            return link;
    return std::nullopt;
}

TEST(SecondInstance, ADatagramThatFillsTheBufferIsReadToItsLastByte)
{
    WSADATA winsock;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &winsock), 0);
    const std::unique_ptr<SecondInstanceListener> listener = SecondInstanceListener::create();
    ASSERT_TRUE(listener);

    const std::string head = R"({"x-function":"app_client","argv1":")", tail = R"("})";
    const std::string link(DATAGRAM_SIZE - head.size() - tail.size(), 'p');
    EXPECT_EQ(handed_over(*listener, head + link + tail), link);

    EXPECT_EQ(handed_over(*listener, R"({"x-function":"app_client","peer_id":"studio","host_secret":"cafe1234"})"),
              "peer_id=studio:host_secret=cafe1234:connection_name=");
}

} // namespace
