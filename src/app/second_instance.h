// One instance runs for each data folder. A second start, or any local program that wants a connection opened, hands
// its link to the running one in a datagram.
//
// The listener's own thread receives, and the main loop takes the link. The listener's mutex guards that link alone,
// and is a leaf.
#pragma once

#include "tesqua/thread.h"
#include "transport/udp.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

// Sends a command line's settings text to the running instance. No answer is awaited.
void second_instance_forward(const char *argument);

class SecondInstanceListener {
public:
    // Null when another program holds the port.
    static std::unique_ptr<SecondInstanceListener> create();

    explicit SecondInstanceListener(UdpSocket socket);
    ~SecondInstanceListener() { running_ = false; }

    // The newest link, once. It is empty for a start without arguments.
    std::optional<std::string> take_link();

private:
    void second_instance_thread();

    UdpSocket socket_;
    std::atomic<bool> running_ = true;
    Mutex mutex_;
    std::optional<std::string> link_;
    Thread thread_;
};
