// The thread that acts on the host's control messages.
#include "client/cursor.h"
#include "client/threads.h"
#include "core/status.h"
#include "tesqua/text.h"
#include "transport/guest_list.h"

#include <algorithm>

namespace {

constexpr uint32_t READ_TIMEOUT_MS = 100;

// The rest of a channel's figures are measured here.
void take_host_figures(MorvekMetrics &metrics, const MorvekMetrics &listed)
{
    metrics.encode_latency = listed.encode_latency;
    metrics.congestion_events = listed.congestion_events;
}

void take_own_entry(MorvekGuest &self, const MorvekGuest &listed)
{
    self.id = listed.id;
    self.user_id = listed.user_id;
    self.owner = listed.owner;
    self.perms = listed.perms;
    copy_text(self.name, listed.name);
    for (uint8_t stream = 0; stream < VIDEO_STREAM_COUNT; stream++)
        take_host_figures(self.video[stream], listed.video[stream]);
    take_host_figures(self.audio, listed.audio);
}

struct HostMessageHandler {
    ClientStreams &streams;
    const ClientCallbacks &callbacks = streams.callbacks;
    CursorCache cursors{};

    void operator()(const UserDataMessage &data) { callbacks.on_user_data(data, streams.opaque); }
    void operator()(const VideoPausedMessage &paused) { callbacks.on_paused(paused, streams.opaque); }
    void operator()(const RumbleMessage &rumble) { callbacks.on_rumble(rumble, streams.opaque); }
    void operator()(const StreamFailedMessage &failure) { callbacks.on_stream_failed(failure, streams.opaque); }
    void operator()(const DeviceOutputMessage &output) { callbacks.on_device_data(output, streams.opaque); }

    void operator()(const CursorMessage &message)
    {
        const StreamView view = client_view(streams, message.stream);
        const CursorUpdate update = cursor_update(cursors, message, view, streams.config.png_cursor);
        callbacks.on_cursor(update.cursor, update.image, streams.opaque);
    }

    void operator()(const DisconnectMessage &disconnect)
    {
        streams.host_ended = true;
        end(disconnect.reason);
    }

    void operator()(const GenerationMessage &message)
    {
        streams.video[message.stream].generation_floor = message.generation;
    }

    void operator()(const LatencyMessage &latency)
    {
        MorvekGuest &self = streams.status.self;
        MorvekMetrics &metrics = latency.kind == MediaKind::Video ? self.video[latency.stream] : self.audio;
        std::lock_guard guard{streams.status_lock};
        metrics.encode_latency = latency.microseconds / 1000.0f;
    }

    void operator()(const HostModeMessage &message)
    {
        std::lock_guard guard{streams.status_lock};
        streams.status.host_mode = message.mode;
    }

    void operator()(const GuestListMessage &list)
    {
        std::vector<MorvekGuest> guests = guest_list_from_json(list.json);
        const auto own = std::ranges::find(guests, list.own_id, &MorvekGuest::id);

        std::lock_guard guard{streams.status_lock};
        if (own != guests.end())
            take_own_entry(streams.status.self, *own);
        streams.guests = std::move(guests);
    }

    // The callback comes first: whoever sees the status will disconnect, and that would report an end without a code.
    void end(int32_t code)
    {
        callbacks.on_error(code, streams.opaque);
        streams.control_status = code;
    }
};

} // namespace

void client_ctrl_thread(ClientStreams &streams)
{
    HostMessageHandler handler{streams};
    ChannelReader reader{streams, ProtoChannel::Control, streams.status.self.control, CONTROL_MESSAGE_MAX};

    while (streams.running && streams.control_status == MORVEK_OK) {
        Bytes message;
        const int32_t result = reader.read(READ_TIMEOUT_MS, message);
        if (result != MORVEK_OK && result != MORVEK_WRN_TIMEOUT)
            handler.end(result);
        else if (const auto parsed = host_message_parse(message))
            std::visit(handler, *parsed);
    }
}
