#include "host/guest.h"

#include "core/status.h"
#include "transport/guest_list.h"

#include <ctime>
#include <vector>

HostGuest::HostGuest(const MorvekGuest &attempt, Connection peer)
    : connection{std::move(peer)}, connect_time{std::time(nullptr)}, info{attempt}
{
    info.transport = proto_kind(*connection);
    info.last_key = info.last_button = info.last_gamepad = info.last_pen = connect_time;
}

MorvekGuest host_guest_info(HostGuest &guest)
{
    std::lock_guard lock{guest.info_lock};
    return guest.info;
}

void host_guest_end(HostGuest &guest, int32_t code)
{
    int32_t none = 0;
    guest.end_code.compare_exchange_strong(none, code);
}

int32_t host_guest_check(HostGuest &guest, int32_t result)
{
    if (result != MORVEK_OK && result != MORVEK_WRN_TIMEOUT)
        host_guest_end(guest, result);
    return result;
}

int32_t host_guest_send(HostGuest &guest, const HostMessage &message)
{
    return host_guest_check(guest, proto_send_to_guest(*guest.connection, message));
}

MorvekMetrics host_guest_metrics(HostGuest &guest, ProtoChannel channel, MorvekMetrics &metrics)
{
    MorvekMetrics fresh;
    proto_metrics(*guest.connection, channel, ProtoSide::Sending, fresh);

    std::lock_guard lock{guest.info_lock};
    fresh.encode_latency = metrics.encode_latency;
    fresh.decode_latency = metrics.decode_latency;
    return metrics = fresh;
}

void host_broadcast_guest_list(std::span<HostGuest *const> guests)
{
    std::vector<MorvekGuest> list;
    for (HostGuest *guest : guests)
        list.push_back(host_guest_info(*guest));

    std::string json = guest_list_to_json(list);
    for (HostGuest *guest : guests)
        host_guest_send(*guest, GuestListMessage{guest->info.id, json.c_str()});
}
