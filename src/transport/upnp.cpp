#include "transport/upnp.h"

#include "core/log.h"
#include "tesqua/thread.h"

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>

#include <cstring>
#include <string>
#include <utility>

struct UpnpJob {
    uint16_t first_port = 0;
    uint8_t port_count = 0;
    std::atomic<bool> stop = false;
    Waitable wake;
    Thread thread;
};

namespace {

constexpr int DISCOVERY_MS = 2000;
constexpr unsigned char DISCOVERY_TTL = 2;
constexpr int CONNECTED_GATEWAY = 1;
constexpr int DISCONNECTED_GATEWAY = 2; // Also one whose own address is private: it is behind another.
constexpr int32_t RENEWAL_MS = 300'000;
constexpr const char *LEASE_SECONDS = "2700";
constexpr const char *DESCRIPTION = "Morvek";
constexpr const char *PROTOCOL = "UDP";

// A gateway replaces a mapping of the host that asks, which would take a port silently from another program of this
// computer. Ours, from an earlier round, is renewed.
bool held_by_another(const UPNPUrls &urls, const IGDdatas &gateway, const std::string &port, const char *client)
{
    char holder[16] = "", internal_port[6] = "", description[80] = "", enabled[4] = "", lease[16] = "";
    if (UPNP_GetSpecificPortMappingEntry(urls.controlURL, gateway.first.servicetype, port.c_str(), PROTOCOL, nullptr,
                                         holder, internal_port, description, enabled, lease) != UPNPCOMMAND_SUCCESS)
        return false; // None, or none that this host may see: the request to map it tells.
    if (strcmp(holder, client) == 0 && port == internal_port && strcmp(description, DESCRIPTION) == 0)
        return false;
    app_log(LOG_INFO, "UPnP leaves port %s, nor maps any after it: \"%s\" has it for %s:%s", port.c_str(), description,
            holder, internal_port);
    return true;
}

void map_ports(const UpnpJob &job, UPNPDev *devices)
{
    UPNPUrls urls{};
    IGDdatas gateway{};
    char local_address[64] = "unset";
    const int found = UPNP_GetValidIGD(devices, &urls, &gateway, local_address, sizeof local_address);
    ScopeExit free_urls{[&] { FreeUPNPUrls(&urls); }};
    if (found != CONNECTED_GATEWAY) {
        app_log(LOG_INFO, "UPnP mapped no port: %s",
                found == DISCONNECTED_GATEWAY ? "the gateway is not on the Internet" : "no gateway was found");
        return;
    }

    const int end = std::min(job.first_port + job.port_count, UINT16_MAX + 1);
    for (int port = job.first_port; port < end && !job.stop; port++) {
        const std::string text = std::to_string(port);
        if (held_by_another(urls, gateway, text, local_address))
            return;
        const int code = UPNP_AddPortMapping(urls.controlURL, gateway.first.servicetype, text.c_str(), text.c_str(),
                                             local_address, DESCRIPTION, PROTOCOL, nullptr, LEASE_SECONDS);
        if (code != UPNPCOMMAND_SUCCESS) {
            const char *reason = strupnperror(code);
            app_log(LOG_INFO, "UPnP could not map port %d, nor any after it: %d %s", port, code, reason ? reason : "");
            return;
        }
    }
}

// What upnpDiscover searches for, in its order, up to the first kind that answers. A search that nothing answers waits
// out the whole delay, so the kinds are asked one at a time: a job that is stopped meanwhile waits for one search at
// most, not for all four.
constexpr const char *GATEWAY_KINDS[] = {
    "urn:schemas-upnp-org:device:InternetGatewayDevice:1",
    "urn:schemas-upnp-org:service:WANIPConnection:1",
    "urn:schemas-upnp-org:service:WANPPPConnection:1",
    "upnp:rootdevice",
};

using DeviceList = Unique<UPNPDev *, freeUPNPDevlist>;

DeviceList discover(const UpnpJob &job)
{
    for (const char *kind : GATEWAY_KINDS) {
        if (job.stop)
            break;
        int error = UPNPDISCOVER_SUCCESS;
        DeviceList devices{upnpDiscoverDevice(kind, DISCOVERY_MS, nullptr, nullptr, UPNP_LOCAL_PORT_ANY, false,
                                              DISCOVERY_TTL, &error)};
        if (devices && error == UPNPDISCOVER_SUCCESS)
            return devices;
    }
    return {};
}

void upnp_thread(UpnpJob &job)
{
    // A network without a gateway stays so, and is told once, until one answers.
    bool unanswered = false;
    do {
        const DeviceList devices = discover(job);
        if (job.stop)
            break;
        if (devices)
            map_ports(job, devices);
        else if (!std::exchange(unanswered, true))
            app_log(LOG_INFO, "UPnP mapped no port: no gateway answered the search");
        unanswered &= !devices;
    } while (!job.stop && !job.wake.wait(RENEWAL_MS));
}

} // namespace

Upnp upnp_start(uint16_t first_port, uint8_t port_count)
{
    Upnp job{new UpnpJob};
    job->first_port = first_port;
    job->port_count = port_count;
    job->thread = Thread{[&running = *job] { upnp_thread(running); }};
    return job;
}

void upnp_stop(UpnpJob *job)
{
    job->stop = true;
    job->wake.signal();
    delete job;
}
