// Keeps the host's ports mapped at the gateway. Ending a mapping job can take seconds, so a thread of its own does it.
#pragma once

#include "tesqua/thread.h"

#include <cstdint>
#include <optional>

class UpnpWatch {
public:
    UpnpWatch();
    ~UpnpWatch();

    // The first of the ports to map, or nothing for none. Any thread; does not wait.
    void set_port(std::optional<uint16_t> port);

private:
    void upnp_watch_thread();
    std::optional<uint16_t> wanted_port();

    Mutex lock_;
    std::optional<uint16_t> port_;
    std::atomic<bool> running_ = true;
    Waitable changed_;
    Thread thread_;
};
