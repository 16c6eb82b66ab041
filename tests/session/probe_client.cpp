// sdk_probe as a client.
#include "client/decode/decoder.h"
#include "probe.h"
#include "session/client.h"
#include "tesqua/crypto.h"
#include "tesqua/file.h"
#include "tesqua/time.h"

namespace {

MorvekClientConfig config;

MorvekInstance *sdk_of(void *opaque)
{
    return static_cast<Probe *>(opaque)->sdk;
}

void on_answer(const char *attempt_id, bool approved, const MorvekCreds &creds, void *opaque)
{
    if (approved)
        sdk_client_apply_answer(sdk_of(opaque), attempt_id, 0, creds);
    else
        sdk_client_apply_refusal(sdk_of(opaque), attempt_id);
}

constexpr SignalCallbacks CALLBACKS{
    .on_error = [](int32_t code, void *opaque) { sdk_client_fail(sdk_of(opaque), code); },
    .on_answer = on_answer,
    .on_candex = [](const MorvekCandidate &candidate,
                    void *opaque) { sdk_client_add_candidate(sdk_of(opaque), candidate); },
};

struct EventReporter {
    Probe &probe;

    void operator()(const MorvekCandidate &candidate) { signal_candex(probe.signal, candidate); }
    void operator()(const VideoPausedMessage &event) { report({{"type", "paused"}, {"paused", event.paused}}); }

    void operator()(const StreamFailedMessage &event)
    {
        report({{"type", "stream_failed"}, {"stream", event.stream}, {"code", event.code}});
    }

    void operator()(const ClientStatusEvent &event)
    {
        report({{"type", "status"}, {"kind", event.kind}, {"code", event.code}, {"attempt_id", event.attempt_id}});
    }

    void operator()(const RumbleMessage &event)
    {
        report({{"type", "rumble"},
                {"gamepad", event.gamepad},
                {"large", event.large_motor},
                {"small", event.small_motor}});
    }

    void operator()(const ClientUserDataEvent &event)
    {
        report({{"type", "user_data"}, {"id", event.id}, {"text", MorvekTakeText(probe.sdk, event.serial)}});
    }

    void operator()(const ClientDeviceDataEvent &event)
    {
        report({{"type", "device_data"},
                {"gamepad", event.controller_id},
                {"kind", event.kind},
                {"data", hex_text(MorvekTakeBuffer(probe.sdk, event.serial))}});
    }

    void operator()(const ClientCursorEvent &event)
    {
        const MorvekCursor &cursor = event.cursor;
        report({{"type", "cursor"},
                {"x", cursor.x},
                {"y", cursor.y},
                {"width", cursor.width},
                {"height", cursor.height},
                {"hot_x", cursor.hot_x},
                {"hot_y", cursor.hot_y},
                {"relative", cursor.relative},
                {"hidden", cursor.hidden},
                {"has_image", cursor.has_image},
                {"size", cursor.size},
                {"image", hex_text(MorvekTakeBuffer(probe.sdk, event.serial))}});
    }
};

void report_events(Probe &probe)
{
    for (MorvekClientEvent event; MorvekClientNextEvent(probe.sdk, &event);)
        std::visit(EventReporter{probe}, event);
}

// A stream's settings apply to all three.
void read_config(Arguments in)
{
    for (MorvekClientVideoConfig &video : config.video) {
        READ_FIELD(in, video, decoder_index);
        READ_FIELD(in, video, resolution_x);
        READ_FIELD(in, video, resolution_y);
        READ_FIELD(in, video, decoder_h265);
        READ_FIELD(in, video, decoder_444);
        READ_FIELD(in, video, decoder_10bit);
    }
    READ_FIELD(in, config, video_container);
    READ_FIELD(in, config, protocol);
    READ_FIELD(in, config, png_cursor);
    READ_FIELD(in, config, mic_passthrough);
    READ_FIELD(in, config, mic_id);
}

Value connect(Probe &probe, Arguments in)
{
    config = {};
    read_config(in);
    const std::string session_id = json_string(in.json, "session").value_or(probe.session_id);
    return signal_offer(probe.signal, probe.sdk, &config, in.text("peer").c_str(), session_id.c_str(),
                        in.text("secret").c_str());
}

Value configure(Probe &probe, Arguments in)
{
    read_config(in);
    MorvekClientSetConfig(probe.sdk, config);
    return {};
}

Value cancel(Probe &probe, Arguments)
{
    signal_offer_cancel(probe.signal, probe.sdk);
    return {};
}

Value disconnect(Probe &probe, Arguments)
{
    MorvekClientDisconnect(probe.sdk);
    return {};
}

Value describe_stream(const ClientStreamInfo &info)
{
    return {
        {"decoder", info.decoder}, {"width", info.width},     {"height", info.height},         {"h265", info.h265},
        {"yuv444", info.yuv444},   {"ten_bit", info.ten_bit}, {"full_range", info.full_range},
    };
}

Value status(Probe &probe, Arguments)
{
    MorvekClientStatus status{};
    const int32_t state = MorvekClientGetStatus(probe.sdk, &status);
    return {
        {"state", state},
        {"self", describe_guest(status.self)},
        {"guests", Value::list(MorvekClientGetGuests(probe.sdk), describe_guest)},
        {"streams", Value::list(status.streams, describe_stream)},
        {"refused_444", Value::list(status.refused_444, std::identity{})},
        {"host_mode", status.host_mode},
        {"stalled", status.stalled},
        {"microphone_active", status.microphone_active},
    };
}

Value decoders(Probe &, Arguments)
{
    const auto describe = [](const DecoderCaps &caps) -> Value {
        return {{"supported", caps.supported},
                {"yuv444", caps.yuv444},
                {"ten_bit", caps.ten_bit},
                {"max_width", caps.max_width},
                {"max_height", caps.max_height}};
    };
    return Value::list(decoder_probe(), [&](const DecoderProbe &row) -> Value {
        return {{"name", row.name}, {"h264", describe(row.h264)}, {"h265", describe(row.h265)}};
    });
}

Value send(Probe &probe, Arguments in)
{
    return MorvekClientSendUserData(probe.sdk, UserDataId(in.number("id")), in.text("text").c_str());
}

Value enable(Probe &probe, Arguments in)
{
    return MorvekClientEnableStream(probe.sdk, in.number("stream"), in.flag("on"));
}

Value key(Probe &probe, Arguments in)
{
    return MorvekClientSendInput(probe.sdk, KeyInput(in.number("code"), in.number("modifiers"), in.flag("pressed")));
}

Value button(Probe &probe, Arguments in)
{
    return MorvekClientSendInput(probe.sdk, MouseButtonInput{MouseButton(in.number("button")), in.flag("pressed")});
}

Value motion(Probe &probe, Arguments in)
{
    return MorvekClientSendInput(probe.sdk, MouseMotionInput(in.number("x"), in.number("y"), in.number("stream"),
                                                             in.flag("relative"), in.flag("synthetic")));
}

// With "tablet" the sample goes to the host's virtual tablet.
Value pen(Probe &probe, Arguments in)
{
    const PenInput pen(in.number("flags"), in.number("x"), in.number("y"), in.number("pressure"), 0,
                       in.number("stream"));
    return in.flag("tablet") ? MorvekClientSendPenReport(probe.sdk, pen) : MorvekClientSendInput(probe.sdk, pen);
}

Value window(Probe &probe, Arguments in)
{
    const auto scale = static_cast<float>(json_number(in.json, "scale").value_or(1));
    MorvekClientSetDimensions(probe.sdk, in.number("stream"), in.number("width"), in.number("height"), scale);
    return {};
}

// Writes the next picture's planes to "path" and gives its header; null when none comes within "timeout" ms.
Value frame(Probe &probe, Arguments in)
{
    struct Taken {
        std::string path;
        Value header;
    } taken{in.text("path")};

    const auto draw = [](const DecodedFrame &frame, void *opaque) {
        auto &taken = *static_cast<Taken *>(opaque);
        const FrameHeader &header = frame.header;
        if (!taken.path.empty())
            TSQ_WriteFile(taken.path.c_str(), frame.planes, header.plane_bytes);
        taken.header = {
            {"format", header.format}, {"rotation", header.rotation},     {"chroma", header.chroma},
            {"width", header.width},   {"height", header.height},         {"pitch", header.pitch},
            {"rows", header.rows},     {"full_range", header.full_range}, {"ten_bit", header.ten_bit},
        };
    };
    MorvekClientPollFrame(probe.sdk, in.number("stream"), in.number("timeout", 30'000), draw, &taken);
    return taken.header;
}

} // namespace

Role client_role()
{
    const Commands commands{
        {"connect", connect}, {"configure", configure}, {"cancel", cancel}, {"disconnect", disconnect},
        {"status", status},   {"decoders", decoders},   {"send", send},     {"enable", enable},
        {"key", key},         {"button", button},       {"motion", motion}, {"pen", pen},
        {"window", window},   {"frame", frame},
    };
    return {CALLBACKS, commands, report_events};
}
