#include "session/signal_messages.h"

#include "core/log.h"
#include "core/status.h"
#include "operator.h"
#include "tesqua/json.h"
#include "tesqua/text.h"
#include "transport/guest_list.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr size_t ACCESS_LINK_ID_LENGTH = 27;
constexpr std::string_view ACCESS_LINK_DIGITS = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr size_t SHARE_SECRET_MIN_LENGTH = 8;

constexpr struct {
    std::string_view reason;
    int32_t code;
} CLOSE_REASONS[] = {
    {"HOST_NOT_FOUND", MORVEK_END_HOST_NOT_FOUND},
    {"USER_UNCONFIRMED", MORVEK_END_USER_UNCONFIRMED},
    {"TFA_REQUIRED", MORVEK_END_TFA_REQUIRED},
    {"OUT_OF_COMPLIANCE", MORVEK_END_OUT_OF_COMPLIANCE},
    {"NO_PERMISSION", MORVEK_END_NO_PERMISSION},
    {"ACCESSLINK_INVALID", MORVEK_END_LINK_INVALID},
    {"ACCESSLINK_INACTIVE", MORVEK_END_LINK_INACTIVE},
    {"ACCESSLINK_EXPIRED", MORVEK_END_LINK_EXPIRED},
    {"ACCESSLINK_NOT_STARTED", MORVEK_END_LINK_NOT_STARTED},
    {"ACCESSLINK_TEAM_INVALID", MORVEK_END_LINK_TEAM_INVALID},
    {"TEAM_DEACTIVATED", MORVEK_ERR_SIGNAL_TEAM_DEACTIVATED},
    {"INVALID_MSG", MORVEK_ERR_SIGNAL_INVALID_MESSAGE},
};

const TSQ_JSON *member(const TSQ_JSON *object, const char *key)
{
    return TSQ_JSONObjectGetItem(object, key);
}

bool read_bool(const TSQ_JSON *object, const char *key, bool &value)
{
    return TSQ_JSONGetBool(member(object, key), &value);
}

bool read_route(const TSQ_JSON *payload, char (&from)[PEER_ID_SIZE], char (&attempt_id)[ATTEMPT_ID_SIZE])
{
    return json_copy_string(payload, "from", from) && json_copy_string(payload, "attempt_id", attempt_id);
}

bool read_creds(const TSQ_JSON *payload, MorvekCreds &creds)
{
    const TSQ_JSON *object = member(member(payload, "data"), "creds");
    return json_copy_string(object, "ice_ufrag", creds.ice_ufrag) &&
           json_copy_string(object, "ice_pwd", creds.ice_pwd) &&
           json_copy_string(object, "fingerprint", creds.fingerprint);
}

// Ids are unsigned 32-bit numbers, and 0 is no user.
uint32_t read_user_id(const TSQ_JSON *user)
{
    const double id = std::nearbyint(json_number(user, "id").value_or(0));
    return id >= 1 && id <= UINT32_MAX ? static_cast<uint32_t>(id) : 0;
}

std::optional<SignalMessage> parse_offer(const TSQ_JSON *payload)
{
    SignalOffer offer{};
    const TSQ_JSON *user = member(payload, "user");
    const uint32_t user_id = read_user_id(user);
    const auto mode = json_uint(member(payload, "data"), "mode");
    const auto permissions = permissions_from_json(member(payload, "permissions"));
    if (!read_route(payload, offer.from, offer.attempt_id) || !read_creds(payload, offer.creds) ||
        !read_bool(payload, "is_owner", offer.owner) || !read_bool(payload, "skip_approval", offer.skip_approval) ||
        !json_copy_string(user, "name", offer.name) || !user_id || !mode || !permissions)
        return std::nullopt;

    offer.user_id = user_id;
    offer.transport = TransportKind{*mode};
    offer.permissions = *permissions;
    return offer;
}

std::optional<SignalMessage> parse_cancel(const TSQ_JSON *payload)
{
    SignalCancel cancel{};
    if (!read_route(payload, cancel.from, cancel.attempt_id))
        return std::nullopt;
    return cancel;
}

std::optional<SignalMessage> parse_answer(const TSQ_JSON *payload)
{
    SignalAnswer answer{};
    if (!read_route(payload, answer.from, answer.attempt_id) || !read_bool(payload, "approved", answer.approved) ||
        (answer.approved && !read_creds(payload, answer.creds)))
        return std::nullopt;
    return answer;
}

std::optional<SignalMessage> parse_candex(const TSQ_JSON *payload)
{
    SignalCandex candex{};
    MorvekCandidate &candidate = candex.candidate;
    const TSQ_JSON *data = member(payload, "data");
    const int32_t port = json_int(data, "port").value_or(-1);
    if (!read_route(payload, candex.from, candidate.attempt_id) || !json_copy_string(data, "ip", candidate.ip) ||
        !read_bool(data, "lan", candidate.lan) || !read_bool(data, "from_stun", candidate.from_stun) ||
        !read_bool(data, "sync", candidate.sync) || port < 0 || port > UINT16_MAX) {
        app_log_event(LOG_TRACE, "CANDEX ERR: %d", MORVEK_ERR_BAD_REPLY);
        return std::nullopt;
    }
    candidate.port = static_cast<uint16_t>(port);
    return candex;
}

std::optional<SignalMessage> parse_close(const TSQ_JSON *payload)
{
    const auto reason = json_string(payload, "reason");
    if (!reason)
        return std::nullopt;
    for (const auto &known : CLOSE_REASONS) {
        if (known.reason == *reason)
            return SignalClose{known.code};
    }
    return SignalClose{MORVEK_ERR_SIGNAL_CLOSED};
}

std::optional<SignalMessage> parse_sdk_call(const TSQ_JSON *payload)
{
    if (!payload)
        return std::nullopt;
    return SignalSdkCall{json_text(payload)};
}

constexpr struct {
    std::string_view name;
    std::optional<SignalMessage> (*parse)(const TSQ_JSON *payload);
} INCOMING_ACTIONS[] = {
    {"offer_relay", parse_offer},   {"offer_cancel_relay", parse_cancel},
    {"answer_relay", parse_answer}, {"candex_relay", parse_candex},
    {"close", parse_close},         {"sdk", parse_sdk_call},
};

struct Envelope {
    explicit Envelope(const char *action)
    {
        json_set_int(root, "version", 1);
        json_set_string(root, "action", action);
    }

    // For the peer of an attempt.
    Envelope(const char *action, std::string_view to, std::string_view attempt_id) : Envelope{action}
    {
        json_set_string(payload, "to", to);
        json_set_string(payload, "attempt_id", attempt_id);
    }

    Json root{TSQ_JSONObjectCreate()};
    TSQ_JSON *payload = json_set_object(root, "payload");
};

TSQ_JSON *add_data(TSQ_JSON *payload)
{
    TSQ_JSON *data = json_set_object(payload, "data");
    json_set_int(data, "ver_data", 1);
    TSQ_JSON *versions = json_set_object(data, "versions");
    for (const char *protocol : {"p2p", "qdp", "init", "video", "audio", "control"})
        json_set_int(versions, protocol, 1);
    return data;
}

void add_creds(TSQ_JSON *data, const MorvekCreds &creds)
{
    TSQ_JSON *object = json_set_object(data, "creds");
    json_set_string(object, "ice_ufrag", creds.ice_ufrag);
    json_set_string(object, "ice_pwd", creds.ice_pwd);
    json_set_string(object, "fingerprint", creds.fingerprint);
}

void add_guests(TSQ_JSON *payload, std::span<const MorvekGuest> guests)
{
    TSQ_JSON *list = json_set_array(payload, "guests", static_cast<uint32_t>(guests.size()));
    for (uint32_t i = 0; i < guests.size(); i++) {
        Json entry = permissions_to_json(guests[i].perms);
        json_set_int(entry, "guest_id", guests[i].id);
        json_set_number(entry, "user_id", guests[i].user_id);
        TSQ_JSONArraySetItem(list, i, entry.release());
    }
}

} // namespace

std::optional<SignalMessage> signal_message_parse(std::string_view text)
{
    const Json root = json_parse(text);
    if (!root) {
        app_log_event(LOG_TRACE, "signal_event_dispatch: Not a valid JSON String (%zu bytes).", text.size());
        return std::nullopt;
    }
    char action[32];
    if (!json_copy_string(root, "action", action)) {
        app_log_event(LOG_TRACE, "signal_event_dispatch: action not found in JSON (%zu bytes)", text.size());
        return std::nullopt;
    }

    for (const auto &known : INCOMING_ACTIONS) {
        if (known.name != action)
            continue;
        auto message = known.parse(member(root, "payload"));
        if (!message)
            log_failure_at(LOG_DEBUG, MORVEK_ERR_BAD_REPLY, "signal_event_dispatch");
        return message;
    }
    app_log_event(LOG_TRACE, "signal_event_dispatch: Unknown action: %s", action);
    return std::nullopt;
}

std::string signal_write_offer(std::string_view to, std::string_view attempt_id, std::string_view secret,
                               TransportKind transport, const MorvekCreds &creds)
{
    const bool is_link =
        secret.size() == ACCESS_LINK_ID_LENGTH && secret.find_first_not_of(ACCESS_LINK_DIGITS) == secret.npos;
    const Envelope message{"offer", to, attempt_id};
    json_set_string(message.payload, "secret", is_link ? "" : secret);
    json_set_string(message.payload, "access_link_id", is_link ? secret : "");
    TSQ_JSON *data = add_data(message.payload);
    add_creds(data, creds);
    json_set_int(data, "mode", static_cast<int32_t>(transport));
    return json_text(message.root);
}

std::string signal_write_offer_cancel(std::string_view to, std::string_view attempt_id)
{
    return json_text(Envelope{"offer_cancel", to, attempt_id}.root);
}

std::string signal_write_answer(std::string_view to, std::string_view attempt_id, const MorvekCreds *creds)
{
    const Envelope message{"answer", to, attempt_id};
    json_set_bool(message.payload, "approved", creds != nullptr);
    TSQ_JSON *data = add_data(message.payload);
    if (creds)
        add_creds(data, *creds);
    return json_text(message.root);
}

std::string signal_write_candex(std::string_view to, const MorvekCandidate &candidate)
{
    const Envelope message{"candex", to, candidate.attempt_id};
    TSQ_JSON *data = add_data(message.payload);
    json_set_string(data, "ip", candidate.ip);
    json_set_int(data, "port", candidate.port);
    json_set_bool(data, "lan", candidate.lan);
    json_set_bool(data, "from_stun", candidate.from_stun);
    json_set_bool(data, "sync", candidate.sync);
    return json_text(message.root);
}

std::string signal_write_conn_update(const SignalDevice &device, const SignalHostState &host)
{
    const wscfg &identity = host.identity;
    const std::string_view secret = identity.ws_secret;
    const Envelope message{"conn_update"};
    TSQ_JSON *payload = message.payload;

    json_set_int(payload, "loader_v", device.loader_version);
    json_set_int(payload, "service_v", device.service_version);
    json_set_string(payload, "os", device.os);
    json_set_string(payload, "os_v", device.os_version);
    json_set_string(payload, "platform", "windows");
    json_set_string(payload, "app_v", MORVEK_BUILD);
    json_set_int(payload, "sdk_v", SDK_VERSION);
    json_set_string(payload, "device_id", device.device_id);

    json_set_string(payload, "mode", host.desktop ? "desktop" : "game");
    json_set_string(payload, "name", identity.host_name[0] ? identity.host_name : device.computer_name.c_str());
    json_set_string(payload, "desc", identity.ws_desc);
    json_set_string(payload, "game_id", identity.ws_gameID);
    json_set_string(payload, "secret", secret.size() < SHARE_SECRET_MIN_LENGTH ? "" : secret);
    json_set_bool(payload, "public", identity.ws_public);
    json_set_int(payload, "max_players", host.max_players);
    json_set_int(payload, "players", host.players);
    add_guests(payload, host.guests);
    return json_text(message.root);
}
