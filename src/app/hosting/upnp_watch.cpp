#include "app/hosting/upnp_watch.h"

#include "transport/upnp.h"

namespace {

constexpr uint8_t MAPPED_PORTS = 4;

} // namespace

UpnpWatch::UpnpWatch() : thread_{[this] { upnp_watch_thread(); }} {}

UpnpWatch::~UpnpWatch()
{
    running_ = false;
    changed_.signal();
}

void UpnpWatch::set_port(std::optional<uint16_t> port)
{
    std::lock_guard lock{lock_};
    port_ = port;
    changed_.signal();
}

std::optional<uint16_t> UpnpWatch::wanted_port()
{
    std::lock_guard lock{lock_};
    return port_;
}

void UpnpWatch::upnp_watch_thread()
{
    Upnp job;
    std::optional<uint16_t> mapped;

    while (changed_.wait(-1) && running_) {
        std::optional<uint16_t> wanted = wanted_port();
        if (std::exchange(mapped, wanted) == wanted)
            continue;

        job.reset();
        if (wanted)
            job = upnp_start(*wanted, MAPPED_PORTS);
    }
}
