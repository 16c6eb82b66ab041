#include "transport/guest_list.h"

#include "tesqua/json.h"

namespace {

constexpr int32_t VERSION_ONE_STREAM = 1;
constexpr int32_t VERSION = 2;

struct CountMember {
    const char *key;
    uint32_t MorvekMetrics::*field;
    bool required;
};

struct FigureMember {
    const char *key;
    float MorvekMetrics::*field;
};

struct PermissionMember {
    const char *key;
    bool MorvekPermissions::*field;
};

constexpr CountMember COUNTS[] = {
    {"packetsSent", &MorvekMetrics::packets_sent, true},
    {"fastRTs", &MorvekMetrics::fast_retransmits, true},
    {"slowRTs", &MorvekMetrics::slow_retransmits, true},
    {"cgEvents", &MorvekMetrics::congestion_events, false},
};

constexpr FigureMember FIGURES[] = {
    {"encodeLatency", &MorvekMetrics::encode_latency},
    {"decodeLatency", &MorvekMetrics::decode_latency},
    {"networkLatency", &MorvekMetrics::network_latency},
    {"bitrate", &MorvekMetrics::bitrate},
};

constexpr PermissionMember PERMISSIONS[] = {
    {"gamepad", &MorvekPermissions::gamepad},
    {"keyboard", &MorvekPermissions::keyboard},
    {"mouse", &MorvekPermissions::mouse},
};

Json guest_metrics_to_json(const MorvekMetrics &metrics)
{
    Json json{TSQ_JSONObjectCreate()};
    for (const CountMember &member : COUNTS)
        json_set_int(json, member.key, static_cast<int32_t>(metrics.*member.field));
    for (const FigureMember &member : FIGURES)
        json_set_number(json, member.key, metrics.*member.field);
    return json;
}

// Leaves `metrics` as it was when a member is missing.
bool guest_metrics_from_json(const TSQ_JSON *json, MorvekMetrics &metrics)
{
    MorvekMetrics read;
    for (const CountMember &member : COUNTS) {
        const auto count = json_uint(json, member.key);
        if (!count && member.required)
            return false;
        read.*member.field = count.value_or(0);
    }
    for (const FigureMember &member : FIGURES) {
        if (!TSQ_JSONGetFloat(TSQ_JSONObjectGetItem(json, member.key), &(read.*member.field)))
            return false;
    }
    metrics = read;
    return true;
}

Json guest_to_json(const MorvekGuest &guest)
{
    Json json{TSQ_JSONObjectCreate()};
    json_set_int(json, "_version", VERSION);
    json_set_int(json, "id", static_cast<int32_t>(guest.id));
    json_set_number(json, "userID", guest.user_id); // Unsigned, as in the status update; readers take both.
    json_set_string(json, "name", guest.name);
    json_set_string(json, "externalID", "");
    json_set_bool(json, "owner", guest.owner);
    json_set(json, "perms", permissions_to_json(guest.perms));
    json_set(json, "audio", guest_metrics_to_json(guest.audio));
    json_set(json, "control", guest_metrics_to_json(guest.control));

    TSQ_JSON *streams = json_set_array(json, "metrics", VIDEO_STREAM_COUNT);
    for (uint32_t i = 0; i < VIDEO_STREAM_COUNT; i++)
        TSQ_JSONArraySetItem(streams, i, guest_metrics_to_json(guest.video[i]).release());
    return json;
}

bool read_streams(int32_t version, const TSQ_JSON *metrics, MorvekGuest &guest)
{
    if (version == VERSION_ONE_STREAM)
        return guest_metrics_from_json(metrics, guest.video[0]);
    if (version != VERSION)
        return true;

    for (uint32_t i = 0; i < VIDEO_STREAM_COUNT && i < TSQ_JSONArrayGetLength(metrics); i++) {
        if (!guest_metrics_from_json(TSQ_JSONArrayGetItem(metrics, i), guest.video[i]))
            return false;
    }
    return true;
}

std::optional<MorvekGuest> guest_from_json(const TSQ_JSON *json)
{
    MorvekGuest guest;
    const auto version = json_int(json, "_version");
    const auto id = json_uint(json, "id");
    const auto user_id = json_uint(json, "userID");
    const auto owner = json_bool(json, "owner");
    const auto perms = permissions_from_json(TSQ_JSONObjectGetItem(json, "perms"));
    const TSQ_JSON *metrics = TSQ_JSONObjectGetItem(json, "metrics");
    if (!version || !id || !user_id || !owner || !perms || !metrics || !json_copy_string(json, "name", guest.name) ||
        !read_streams(*version, metrics, guest))
        return std::nullopt;

    guest.id = *id;
    guest.user_id = *user_id;
    guest.owner = *owner;
    guest.perms = *perms;
    guest_metrics_from_json(TSQ_JSONObjectGetItem(json, "audio"), guest.audio);
    guest_metrics_from_json(TSQ_JSONObjectGetItem(json, "control"), guest.control);
    return guest;
}

} // namespace

Json permissions_to_json(const MorvekPermissions &perms)
{
    Json json{TSQ_JSONObjectCreate()};
    for (const PermissionMember &member : PERMISSIONS)
        json_set_bool(json, member.key, perms.*member.field);
    return json;
}

std::optional<MorvekPermissions> permissions_from_json(const TSQ_JSON *json)
{
    MorvekPermissions perms;
    for (const PermissionMember &member : PERMISSIONS) {
        if (!TSQ_JSONGetBool(TSQ_JSONObjectGetItem(json, member.key), &(perms.*member.field)))
            return std::nullopt;
    }
    return perms;
}

std::string guest_list_to_json(std::span<const MorvekGuest> guests)
{
    const Json list{TSQ_JSONArrayCreate(static_cast<uint32_t>(guests.size()))};
    for (uint32_t i = 0; i < guests.size(); i++)
        TSQ_JSONArraySetItem(list, i, guest_to_json(guests[i]).release());
    return json_text(list);
}

std::vector<MorvekGuest> guest_list_from_json(const char *text)
{
    const Json list{TSQ_JSONParse(text)};
    std::vector<MorvekGuest> guests;
    for (uint32_t i = 0; i < TSQ_JSONArrayGetLength(list); i++) {
        const auto guest = guest_from_json(TSQ_JSONArrayGetItem(list, i));
        if (!guest)
            return {};
        guests.push_back(*guest);
    }
    return guests;
}
