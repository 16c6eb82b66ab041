// Asks the local gateway to forward a range of UDP ports to this machine.
#pragma once

#include <cstdint>
#include <memory>

struct UpnpJob;

// Ends the job's thread. The mappings are left to lapse.
void upnp_stop(UpnpJob *job);

struct UpnpDeleter {
    void operator()(UpnpJob *job) const { upnp_stop(job); }
};
using Upnp = std::unique_ptr<UpnpJob, UpnpDeleter>;

// Maps the ports now and again every five minutes, on a thread of its own. Failures are silent.
Upnp upnp_start(uint16_t first_port, uint8_t port_count);
