#include "session/host.h"

#include "core/status.h"
#include "session/instance.h"
#include "session/signal_messages.h"
#include "tesqua/bytes.h"
#include "tesqua/text.h"

#include <algorithm>
#include <ctime>

namespace {

// The callbacks of the pipeline and the NAT context. Their opaque value is the instance.

void sdk_host_on_guest_state(const MorvekGuest &guest, uint32_t guest_count, int32_t code, int64_t connect_time,
                             void *opaque)
{
    auto &instance = *static_cast<MorvekInstance *>(opaque);
    const bool connected = guest.state == GuestState::Connected;
    const HostGuestEvent event{
        .guest = guest,
        .code = code == MORVEK_ERR_GUEST_LEFT ? MORVEK_OK : code,
        .change = connected ? HostGuestChange::ConnectResult : HostGuestChange::Disconnected,
        .seconds = static_cast<uint32_t>(std::max<int64_t>(std::time(nullptr) - connect_time, 0)),
    };
    instance.host.guest_count = guest_count;
    sdk_host_push_event(instance, event);
}

bool sdk_host_on_user_data(const MorvekGuest &guest, uint32_t id, const std::string &text, void *opaque)
{
    auto &instance = *static_cast<MorvekInstance *>(opaque);
    HostHalf &host = instance.host;
    std::lock_guard lock{host.user_data_lock};
    uint32_t &waiting = host.user_data_waiting[guest.id];
    if (waiting >= SDK_USER_DATA_PER_GUEST)
        return false;

    const MorvekHostEvent event = HostUserDataEvent{guest, UserDataId{id}, sdk_attach(instance, bytes_of(text))};
    if (!queue_push(host.user_data, event)) {
        sdk_discard_event(instance, event);
        if (waiting == 0)
            host.user_data_waiting.erase(guest.id);
        return false;
    }
    waiting++;
    return true;
}

std::optional<MorvekHostEvent> take_user_data(HostHalf &host)
{
    std::optional<MorvekHostEvent> next = queue_pop<MorvekHostEvent>(host.user_data);
    if (const auto *data = next ? std::get_if<HostUserDataEvent>(&*next) : nullptr) {
        std::lock_guard lock{host.user_data_lock};
        if (auto waiting = host.user_data_waiting.find(data->guest.id); waiting != host.user_data_waiting.end())
            if (--waiting->second == 0)
                host.user_data_waiting.erase(waiting);
    }
    return next;
}

void sdk_host_on_candidate(const MorvekCandidate &candidate, void *opaque)
{
    sdk_host_push_event(*static_cast<MorvekInstance *>(opaque), candidate);
}

void sdk_host_on_connected(const MorvekGuest &guest, Connection connection, void *opaque)
{
    HostHalf &host = static_cast<MorvekInstance *>(opaque)->host;
    std::shared_lock guard{host.lock};
    if (host.pipeline)
        connection = host_add_connection(*host.pipeline, guest, std::move(connection));
    guard.unlock();
    connection.reset(); // Refused, or too late. Closing may take seconds, for which no one else need wait.
}

void sdk_host_on_failed(const MorvekGuest &guest, int32_t code, void *opaque)
{
    sdk_host_push_event(*static_cast<MorvekInstance *>(opaque),
                        HostGuestEvent{guest, code, HostGuestChange::ConnectResult, 0});
}

// Needs the lock for writing.
void store_config(MorvekInstance &instance, const MorvekHostConfig *config)
{
    instance.host.config = config ? *config : MorvekHostConfig{};
    instance.cg_level = instance.host.config.cg_level;
}

template <typename Call>
int32_t with_pipeline(MorvekInstance *instance, Call call)
{
    std::shared_lock guard{instance->host.lock};
    return instance->host.pipeline ? call(*instance->host.pipeline) : MORVEK_ERR_NOT_RUNNING;
}

} // namespace

int32_t MorvekHostStart(MorvekInstance *instance, const MorvekHostConfig *config)
{
    HostHalf &host = instance->host;
    std::lock_guard guard{host.lock};
    if (host.pipeline)
        return MORVEK_ERR_ALREADY_RUNNING;

    while (const auto stale = queue_pop<MorvekHostEvent>(host.events))
        sdk_discard_event(*instance, *stale);
    while (const auto stale = take_user_data(host))
        sdk_discard_event(*instance, *stale);
    store_config(*instance, config);
    host.guest_count = 0;
    host.pipeline =
        host_create(host.config, instance->raw_audio, {sdk_host_on_guest_state, sdk_host_on_user_data}, instance);
    nat_listen(*host.nat, {sdk_host_on_candidate, sdk_host_on_connected, sdk_host_on_failed, instance});
    host.hosting = true;
    return MORVEK_OK;
}

void MorvekHostStop(MorvekInstance *instance, int32_t reason)
{
    HostHalf &host = instance->host;
    std::lock_guard guard{host.lock};
    if (!host.pipeline)
        return;

    host.hosting = false;
    nat_stop(*host.nat);
    host_destroy(&host.pipeline, reason);
}

void MorvekHostSetConfig(MorvekInstance *instance, const MorvekHostConfig *config)
{
    HostHalf &host = instance->host;
    std::lock_guard guard{host.lock};
    store_config(*instance, config);
    if (host.pipeline)
        host_set_config(*host.pipeline, host.config);
}

void MorvekHostSetAppFilter(MorvekInstance *instance, const char *json)
{
    std::shared_lock guard{instance->host.lock};
    if (instance->host.pipeline)
        host_set_approved_apps(*instance->host.pipeline, json);
}

void MorvekHostGetStatus(MorvekInstance *instance, MorvekHostStatus *status)
{
    HostHalf &host = instance->host;
    std::shared_lock guard{host.lock};
    *status = {
        .mode = host.pipeline ? HOST_MODE_DESKTOP : 0,
        .pipeline = host.pipeline ? host_get_status(*host.pipeline) : HostPipelineStatus{},
        .config = host.config,
        .guest_count = host.guest_count,
        .hosting = host.pipeline != nullptr,
    };
}

bool MorvekHostNextEvent(MorvekInstance *instance, MorvekHostEvent *event)
{
    // MorvekHostStart() empties the queues, which take only one consumer at a time. Guests coming and going come first.
    std::shared_lock guard{instance->host.lock};
    auto next = queue_pop<MorvekHostEvent>(instance->host.events);
    if (!next)
        next = take_user_data(instance->host);
    if (next)
        *event = *next;
    return next.has_value();
}

uint32_t MorvekHostGetGuests(MorvekInstance *instance, uint32_t mask, std::vector<MorvekGuest> *guests)
{
    HostHalf &host = instance->host;
    std::vector<MorvekGuest> found;
    std::shared_lock guard{host.lock};
    if (host.pipeline && (mask & GUESTS_CONNECTED))
        found = host_list_guests(*host.pipeline);
    if (host.pipeline && (mask & GUESTS_WAITING)) {
        std::ranges::copy(nat_guests(*host.nat), std::back_inserter(found));
        std::ranges::copy(host_list_joining(*host.pipeline), std::back_inserter(found));
    }

    const auto count = static_cast<uint32_t>(found.size());
    if (guests)
        *guests = std::move(found);
    return count;
}

int32_t MorvekHostAllowGuest(MorvekInstance *instance, const char *attempt_id, uint16_t port, MorvekCreds *creds)
{
    HostHalf &host = instance->host;
    if (!host.hosting)
        return MORVEK_ERR_NOT_RUNNING;
    const auto transport = nat_attempt_kind(*host.nat, attempt_id);
    if (!transport)
        return MORVEK_ERR_NO_GUEST;

    const NatIdentity identity = nat_make_identity(*transport);
    if (!nat_begin_p2p(*host.nat, attempt_id, port, identity))
        return MORVEK_ERR_NO_GUEST;
    *creds = identity.creds;
    return MORVEK_OK;
}

int32_t MorvekHostResetGamepads(MorvekInstance *instance)
{
    return with_pipeline(instance, [](HostPipeline &pipeline) {
        host_reset_gamepads(pipeline);
        return MORVEK_OK;
    });
}

int32_t MorvekHostKickGuest(MorvekInstance *instance, uint32_t guest_id, int32_t reason)
{
    const int32_t result =
        with_pipeline(instance, [&](HostPipeline &pipeline) { return host_kick_guest(pipeline, guest_id, reason); });
    if (result != MORVEK_ERR_NO_GUEST)
        return result;

    // A guest that is still being connected to.
    for (const MorvekGuest &guest : nat_guests(*instance->host.nat)) {
        if (guest.id == guest_id && guest.state == GuestState::Connecting) {
            nat_fail_attempt(*instance->host.nat, guest.attempt_id, reason);
            return MORVEK_OK;
        }
    }
    return result;
}

int32_t MorvekHostSetPermissions(MorvekInstance *instance, uint32_t guest_id, const MorvekPermissions &permissions)
{
    return with_pipeline(instance,
                         [&](HostPipeline &pipeline) { return host_set_permissions(pipeline, guest_id, permissions); });
}

int32_t MorvekHostSendUserData(MorvekInstance *instance, uint32_t guest_id, UserDataId id, const char *text)
{
    return with_pipeline(instance, [&](HostPipeline &pipeline) {
        return host_send_user_data(pipeline, guest_id, static_cast<uint32_t>(id), text);
    });
}

bool sdk_host_add_attempt(MorvekInstance *instance, const SignalOffer &offer)
{
    HostHalf &host = instance->host;
    if (!host.hosting)
        return false;

    MorvekGuest guest;
    guest.state = GuestState::Waiting;
    guest.id = ++host.last_guest_id;
    guest.user_id = offer.user_id;
    guest.owner = offer.owner;
    guest.perms = offer.permissions;
    copy_text(guest.attempt_id, offer.attempt_id);
    copy_text(guest.name, offer.name);
    return nat_add_attempt(*host.nat, offer.attempt_id, offer.transport, NatIdentity{offer.creds, nullptr}, guest,
                           instance->cg_level);
}

void sdk_host_end_attempt(MorvekInstance *instance, const char *attempt_id, int32_t code)
{
    nat_fail_attempt(*instance->host.nat, attempt_id, code);
}

void sdk_host_add_candidate(MorvekInstance *instance, const MorvekCandidate &candidate)
{
    nat_add_remote_candidate(*instance->host.nat, candidate);
}
