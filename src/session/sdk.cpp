#include "session/sdk.h"

#include "core/log.h"
#include "core/status.h"
#include "session/instance.h"
#include "tesqua/bytes.h"
#include "tesqua/json.h"
#include "tesqua/win32.h"
#include "transport/guest_list.h"

namespace {

constexpr uint32_t TIMER_RESOLUTION_MS = 1;

template <typename Event>
void discard_attachment(MorvekInstance &instance, const Event &event)
{
    std::visit(
        [&](const auto &body) {
            if constexpr (requires { body.serial; })
                MorvekTakeBuffer(&instance, body.serial);
        },
        event);
}

} // namespace

int32_t MorvekInit(const MorvekConfig *given, MorvekInstance **out)
{
    TSQ_SetTimerResolution(TIMER_RESOLUTION_MS);
    WSADATA winsock;
    WSAStartup(MAKEWORD(2, 2), &winsock);

    const MorvekConfig config = given ? *given : MorvekConfig{};
    const auto force_relay = static_cast<ForceRelay>(config.force_relay);
    auto *instance = new MorvekInstance;
    if (SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        instance->com_thread = GetCurrentThreadId();
    instance->cg_level = config.cg_level;
    instance->raw_audio = config.raw_audio;
    instance->client.nat = nat_create(PeerRole::Client, config.client_stun_address, force_relay);
    instance->host.nat = nat_create(PeerRole::Host, config.stun_address, force_relay);
    *out = instance;
    return MORVEK_OK;
}

void MorvekDestroy(MorvekInstance **address)
{
    MorvekInstance *instance = *address;
    if (!instance)
        return;

    MorvekClientDisconnect(instance);
    MorvekHostStop(instance, MORVEK_END_HOST_STOPPED);
    instance->host.nat.reset();
    instance->client.nat.reset();

    // On any other thread this would end an apartment that belongs to someone else.
    if (instance->com_thread == GetCurrentThreadId())
        CoUninitialize();
    delete instance;
    *address = nullptr;

    WSACleanup();
    TSQ_RevertTimerResolution(TIMER_RESOLUTION_MS);
}

void MorvekSetConfig(MorvekInstance *instance, const MorvekConfig &config)
{
    const auto force_relay = static_cast<ForceRelay>(config.force_relay);
    instance->cg_level = config.cg_level;
    instance->raw_audio = config.raw_audio;
    nat_set_servers(*instance->client.nat, config.client_stun_address, force_relay);
    nat_set_servers(*instance->host.nat, config.stun_address, force_relay);
}

uint32_t sdk_attach(MorvekInstance &instance, std::span<const uint8_t> data)
{
    std::vector<uint8_t> copy{data.begin(), data.end()};
    Attachments &attachments = instance.attachments;
    std::lock_guard guard{attachments.lock};
    attachments.buffers[++attachments.last_serial] = std::move(copy);
    return attachments.last_serial;
}

std::vector<uint8_t> MorvekTakeBuffer(MorvekInstance *instance, uint32_t serial)
{
    std::lock_guard guard{instance->attachments.lock};
    auto node = instance->attachments.buffers.extract(serial);
    return node ? std::move(node.mapped()) : std::vector<uint8_t>{};
}

std::string MorvekTakeText(MorvekInstance *instance, uint32_t serial)
{
    return std::string{text_of(MorvekTakeBuffer(instance, serial))};
}

void sdk_discard_event(MorvekInstance &instance, const MorvekClientEvent &event)
{
    discard_attachment(instance, event);
}

void sdk_discard_event(MorvekInstance &instance, const MorvekHostEvent &event)
{
    discard_attachment(instance, event);
}

int32_t sdk_client_push_event(MorvekInstance &instance, const MorvekClientEvent &event)
{
    if (queue_push(instance.client.events, event))
        return MORVEK_OK;
    sdk_discard_event(instance, event);
    return MORVEK_WRN_CONTINUE;
}

int32_t sdk_host_push_event(MorvekInstance &instance, const MorvekHostEvent &event)
{
    if (queue_push(instance.host.events, event))
        return MORVEK_OK;
    app_log(LOG_INFO, "Failed to push host event to queue");
    sdk_discard_event(instance, event);
    return MORVEK_WRN_CONTINUE;
}

void MorvekJSONCall(MorvekInstance *instance, const char *json)
{
    const Json call = json_parse(json);
    const auto function = json_string(call, "function");
    const auto guest_id = json_uint(call, "guestID");
    if (!guest_id)
        return;

    if (function == "MorvekHostKickGuest") {
        MorvekHostKickGuest(instance, *guest_id, MORVEK_END_KICKED);
    } else if (function == "MorvekHostSetPermissions") {
        if (const auto permissions = permissions_from_json(TSQ_JSONObjectGetItem(call, "perms")))
            MorvekHostSetPermissions(instance, *guest_id, *permissions);
    }
}
