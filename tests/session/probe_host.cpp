// sdk_probe as a host.
#include "core/status.h"
#include "probe.h"
#include "session/host.h"

namespace {

Probe &probe_of(void *opaque)
{
    return *static_cast<Probe *>(opaque);
}

void on_offer(const SignalOffer &offer, void *opaque)
{
    Probe &probe = probe_of(opaque);
    if (!sdk_host_add_attempt(probe.sdk, offer))
        return;
    signal_set_peer(probe.signal, offer.attempt_id, offer.from);
    report({{"type", "offer"}, {"attempt_id", offer.attempt_id}, {"name", offer.name}});
    if (offer.skip_approval)
        signal_answer(probe.signal, probe.sdk, offer.attempt_id, 0, true);
}

constexpr SignalCallbacks CALLBACKS{
    .on_connect = [](void *opaque) { signal_conn_update(probe_of(opaque).signal, probe_of(opaque).sdk); },
    .on_error = [](int32_t code, void *) { report({{"type", "signal_error"}, {"code", code}}); },
    .on_offer = on_offer,
    .on_offer_cancel =
        [](const char *attempt_id, void *opaque) {
            sdk_host_end_attempt(probe_of(opaque).sdk, attempt_id, MORVEK_WRN_CANCELED);
        },
    .on_candex = [](const MorvekCandidate &candidate,
                    void *opaque) { sdk_host_add_candidate(probe_of(opaque).sdk, candidate); },
    .on_sdk = [](const char *json, void *opaque) { MorvekJSONCall(probe_of(opaque).sdk, json); },
};

void report_events(Probe &probe)
{
    for (MorvekHostEvent event; MorvekHostNextEvent(probe.sdk, &event);) {
        if (const auto *candidate = std::get_if<MorvekCandidate>(&event)) {
            signal_candex(probe.signal, *candidate);
        } else if (const auto *data = std::get_if<HostUserDataEvent>(&event)) {
            report({{"type", "user_data"},
                    {"guest", data->guest.id},
                    {"id", data->id},
                    {"text", MorvekTakeText(probe.sdk, data->serial)}});
        } else if (const auto *change = std::get_if<HostGuestEvent>(&event)) {
            signal_conn_update(probe.signal, probe.sdk);
            report({{"type", "guest"},
                    {"guest", describe_guest(change->guest)},
                    {"change", change->change},
                    {"code", change->code}});
        }
    }
}

// The present settings with those of the arguments over them; a stream's apply to all three.
MorvekHostConfig read_config(Probe &probe, Arguments in)
{
    MorvekHostStatus status;
    MorvekHostGetStatus(probe.sdk, &status);
    MorvekHostConfig config = status.config;
    for (MorvekHostVideoConfig &video : config.video) {
        READ_FIELD(in, video, resolution_x);
        READ_FIELD(in, video, resolution_y);
        READ_FIELD(in, video, fps);
        READ_FIELD(in, video, bitrate);
        READ_FIELD(in, video, output);
        READ_FIELD(in, video, full_fps);
    }
    READ_FIELD(in, config, gamepad_mode);
    READ_FIELD(in, config, gamepad_type);
    READ_FIELD(in, config, audio_cancel);
    READ_FIELD(in, config, virtual_tablet);
    READ_FIELD(in, config, virtual_microphone);
    READ_FIELD(in, config, virtual_monitors);
    READ_FIELD(in, config, max_clients);
    READ_FIELD(in, config, idr_interval);
    READ_FIELD(in, config, admin_mute);
    READ_FIELD(in, config, privacy_mode);
    READ_FIELD(in, config, software_encode);
    return config;
}

Value start(Probe &probe, Arguments in)
{
    const MorvekHostConfig config = read_config(probe, in);
    const int32_t result = MorvekHostStart(probe.sdk, &config);
    signal_set_session(probe.signal, probe.session_id.c_str());
    return result;
}

Value stop(Probe &probe, Arguments in)
{
    MorvekHostStop(probe.sdk, in.number("reason", MORVEK_END_HOST_STOPPED));
    return {};
}

Value configure(Probe &probe, Arguments in)
{
    const MorvekHostConfig config = read_config(probe, in);
    MorvekHostSetConfig(probe.sdk, &config);
    return {};
}

Value publish(Probe &probe, Arguments in)
{
    wscfg identity;
    READ_FIELD(in, identity, host_name);
    READ_FIELD(in, identity, ws_secret);
    signal_set_identity(probe.signal, identity);
    signal_set_extra_address(probe.signal, in.text("extra_address").c_str());
    signal_conn_update(probe.signal, probe.sdk);
    return {};
}

Value status(Probe &probe, Arguments)
{
    MorvekHostStatus status;
    MorvekHostGetStatus(probe.sdk, &status);
    return {
        {"hosting", status.hosting},
        {"guest_count", status.guest_count},
        {"display", status.pipeline.display},
        {"encoders", Value::list(status.pipeline.encoders, std::identity{})},
    };
}

Value guests(Probe &probe, Arguments in)
{
    std::vector<MorvekGuest> guests;
    MorvekHostGetGuests(probe.sdk, in.number("mask", GUESTS_WAITING | GUESTS_CONNECTED), &guests);
    return Value::list(guests, describe_guest);
}

Value answer(Probe &probe, Arguments in)
{
    signal_answer(probe.signal, probe.sdk, in.text("attempt_id").c_str(), in.number("port"), in.flag("approved"));
    return {};
}

Value kick(Probe &probe, Arguments in)
{
    return MorvekHostKickGuest(probe.sdk, in.number("guest"), in.number("reason", MORVEK_END_KICKED));
}

Value permit(Probe &probe, Arguments in)
{
    MorvekPermissions perms{true, true, true};
    READ_FIELD(in, perms, gamepad);
    READ_FIELD(in, perms, keyboard);
    READ_FIELD(in, perms, mouse);
    return MorvekHostSetPermissions(probe.sdk, in.number("guest"), perms);
}

Value reset_gamepads(Probe &probe, Arguments)
{
    return MorvekHostResetGamepads(probe.sdk);
}

Value send(Probe &probe, Arguments in)
{
    return MorvekHostSendUserData(probe.sdk, in.number("guest"), UserDataId(in.number("id")), in.text("text").c_str());
}

} // namespace

Role host_role()
{
    const Commands commands{
        {"start", start},
        {"stop", stop},
        {"configure", configure},
        {"publish", publish},
        {"status", status},
        {"guests", guests},
        {"answer", answer},
        {"kick", kick},
        {"send", send},
        {"permit", permit},
        {"reset_gamepads", reset_gamepads},
    };
    return {CALLBACKS, commands, report_events};
}
