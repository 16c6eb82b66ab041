#include "probe.h"

#include "tesqua/text.h"

#include <cstdio>

namespace {

Value describe_metrics(const MorvekMetrics &metrics)
{
    return {
        {"encode_latency", metrics.encode_latency},   {"decode_latency", metrics.decode_latency},
        {"network_latency", metrics.network_latency}, {"bitrate", metrics.bitrate},
        {"queued_messages", metrics.queued_messages}, {"congestion_events", metrics.congestion_events},
    };
}

} // namespace

Value::Value(bool value) : text{value ? "true" : "false"} {}

Value::Value(const char *value) : text{json_text(Json{TSQ_JSONStringCreate(value)})} {}

Value::Value(const std::string &value) : Value(value.c_str()) {}

Value::Value(std::initializer_list<Member> members) : text{"{"}
{
    for (const auto &[key, value] : members)
        text += format_text("%s\"%s\":", text.size() > 1 ? "," : "", key) + value.text;
    text += "}";
}

void Arguments::read(const char *key, std::span<char> field) const
{
    if (const auto value = json_string(json, key))
        copy_text(field.data(), field.size(), *value);
}

void report(const Value &event)
{
    const std::string line = "! " + event.text + "\n";
    fwrite(line.data(), 1, line.size(), stdout);
    fflush(stdout);
}

Value describe_guest(const MorvekGuest &guest)
{
    const MorvekPermissions &perms = guest.perms;
    return {
        {"id", guest.id},
        {"user_id", guest.user_id},
        {"name", guest.name},
        {"owner", guest.owner},
        {"state", guest.state},
        {"transport", guest.transport},
        {"attempt_id", guest.attempt_id},
        {"perms", {{"gamepad", perms.gamepad}, {"keyboard", perms.keyboard}, {"mouse", perms.mouse}}},
        {"video", Value::list(guest.video, describe_metrics)},
        {"audio", describe_metrics(guest.audio)},
    };
}
