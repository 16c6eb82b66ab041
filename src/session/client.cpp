#include "session/client.h"

#include "client/send.h"
#include "core/status.h"
#include "session/instance.h"
#include "tesqua/bytes.h"
#include "tesqua/crypto.h"
#include "tesqua/text.h"

#include <cmath>

namespace {

void sdk_client_status_event(MorvekInstance &instance, const ClientAttempt &attempt, ClientStatusKind kind,
                             int32_t code)
{
    const long seconds = attempt.start ? std::lround(ms_since(attempt.start) / 1000) : 0;
    ClientStatusEvent event{kind, code, static_cast<uint32_t>(seconds), {}};
    copy_text(event.attempt_id, attempt.id);
    sdk_client_push_event(instance, event);
}

// The callbacks of the client streams. Their opaque value is the ClientConnection.

MorvekInstance &instance_of(void *connection)
{
    return static_cast<ClientConnection *>(connection)->instance;
}

void sdk_client_on_cursor(const MorvekCursor &cursor, Bytes image, void *opaque)
{
    MorvekInstance &instance = instance_of(opaque);
    sdk_client_push_event(instance, ClientCursorEvent{cursor, cursor.has_image ? sdk_attach(instance, image) : 0});
}

void sdk_client_on_device_data(const DeviceOutputMessage &output, void *opaque)
{
    MorvekInstance &instance = instance_of(opaque);
    const auto size = static_cast<uint32_t>(output.data.size());
    sdk_client_push_event(instance,
                          ClientDeviceDataEvent{sdk_attach(instance, output.data), size, output.gamepad, output.kind});
}

void sdk_client_on_user_data(const UserDataMessage &data, void *opaque)
{
    MorvekInstance &instance = instance_of(opaque);
    sdk_client_push_event(instance, ClientUserDataEvent{data.id, sdk_attach(instance, bytes_of(data.text))});
}

// For the messages that are events as they stand.
template <typename Message>
void sdk_client_on_message(const Message &message, void *opaque)
{
    sdk_client_push_event(instance_of(opaque), message);
}

void sdk_client_on_error(int32_t code, void *opaque)
{
    auto &connection = *static_cast<ClientConnection *>(opaque);
    if (!connection.end_reported.exchange(true))
        sdk_client_status_event(connection.instance, connection.attempt, ClientStatusKind::Disconnected, code);
}

constexpr ClientCallbacks STREAM_CALLBACKS{
    .on_cursor = sdk_client_on_cursor,
    .on_rumble = sdk_client_on_message<RumbleMessage>,
    .on_device_data = sdk_client_on_device_data,
    .on_stream_failed = sdk_client_on_message<StreamFailedMessage>,
    .on_user_data = sdk_client_on_user_data,
    .on_paused = sdk_client_on_message<VideoPausedMessage>,
    .on_error = sdk_client_on_error,
};

// The next three need the lock; the last two for writing.

bool is_connecting(const ClientHalf &client, std::string_view attempt_id)
{
    return client.state == CLIENT_CONNECTING && attempt_id == client.attempt.id;
}

void end_attempt(ClientHalf &client, int32_t state)
{
    nat_stop(*client.nat);
    client.state = state;
    client.answer_pending = false;
}

void fail_attempt(MorvekInstance &instance, int32_t code)
{
    end_attempt(instance.client, code);
    sdk_client_status_event(instance, instance.client.attempt, ClientStatusKind::ConnectResult, code);
}

void fail_if_connecting(MorvekInstance &instance, const char *attempt_id, int32_t code)
{
    std::lock_guard guard{instance.client.lock};
    if (is_connecting(instance.client, attempt_id))
        fail_attempt(instance, code);
}

// The callbacks of the NAT context. Their opaque value is the instance.

void sdk_client_on_candidate(const MorvekCandidate &candidate, void *opaque)
{
    sdk_client_push_event(*static_cast<MorvekInstance *>(opaque), candidate);
}

void sdk_client_on_connected(const MorvekGuest &guest, Connection connection, void *opaque)
{
    auto &instance = *static_cast<MorvekInstance *>(opaque);
    ClientHalf &client = instance.client;
    std::lock_guard guard{client.lock};
    if (!is_connecting(client, guest.attempt_id))
        return;

    // Raised first, so that it precedes whatever the streams report. Nobody can take it before the lock is released.
    end_attempt(client, CLIENT_CONNECTED);
    sdk_client_status_event(instance, client.attempt, ClientStatusKind::ConnectResult, MORVEK_OK);
    client.connection = std::make_unique<ClientConnection>(instance, client.attempt);
    client.connection->streams = client_streams_start(std::move(connection), client.config, instance.raw_audio,
                                                      STREAM_CALLBACKS, client.connection.get());
}

void sdk_client_on_failed(const MorvekGuest &guest, int32_t code, void *opaque)
{
    fail_if_connecting(*static_cast<MorvekInstance *>(opaque), guest.attempt_id, code);
}

std::string make_attempt_id()
{
    uint32_t words[6];
    TSQ_GetRandomBytes(words, sizeof words);
    return format_text("%08x-%08x-%08x-%08x-%08x-%08x", words[0], words[1], words[2], words[3], words[4], words[5]);
}

// Keeps the streams of the running connection, if there is one, from being closed.
class LockedStreams {
public:
    explicit LockedStreams(MorvekInstance *instance)
        : guard_{instance->client.lock},
          streams_{instance->client.connection ? instance->client.connection->streams.get() : nullptr}
    {
    }

    explicit operator bool() const { return streams_ != nullptr; }
    ClientStreams &operator*() const { return *streams_; }
    ClientStreams *operator->() const { return streams_; }

private:
    std::shared_lock<RWLock> guard_;
    ClientStreams *streams_;
};

int32_t send(MorvekInstance *instance, const GuestMessage &message)
{
    const LockedStreams streams{instance};
    return streams ? client_send(*streams, message) : MORVEK_ERR_NOT_RUNNING;
}

} // namespace

std::optional<ClientOffer> sdk_client_begin_attempt(MorvekInstance &instance, const MorvekClientConfig &config)
{
    const bool sctp = config.protocol == static_cast<int32_t>(TransportKind::Sctp);
    const TransportKind transport = sctp ? TransportKind::Sctp : TransportKind::Qdp;
    const NatIdentity identity = nat_make_identity(transport);

    ClientHalf &client = instance.client;
    std::lock_guard guard{client.lock};
    if (client.state != CLIENT_IDLE)
        return std::nullopt;

    while (const auto stale = queue_pop<MorvekClientEvent>(client.events))
        sdk_discard_event(instance, *stale);
    client.state = CLIENT_CONNECTING;
    client.answer_pending = true;
    client.config = config;
    client.attempt.start = TSQ_GetTime();
    copy_text(client.attempt.id, make_attempt_id());

    nat_listen(*client.nat, {sdk_client_on_candidate, sdk_client_on_connected, sdk_client_on_failed, &instance});
    nat_add_attempt(*client.nat, client.attempt.id, transport, identity, MorvekGuest{}, instance.cg_level);
    return ClientOffer{client.attempt.id, transport, identity.creds};
}

std::string sdk_client_attempt_id(MorvekInstance &instance)
{
    std::shared_lock guard{instance.client.lock};
    return instance.client.state == CLIENT_IDLE ? "" : instance.client.attempt.id;
}

bool sdk_client_apply_answer(MorvekInstance *instance, const char *attempt_id, uint16_t port, const MorvekCreds &creds)
{
    ClientHalf &client = instance->client;
    std::lock_guard guard{client.lock};
    if (!is_connecting(client, attempt_id) || !std::exchange(client.answer_pending, false))
        return false;
    return nat_begin_p2p(*client.nat, attempt_id, port, NatIdentity{creds, nullptr});
}

void sdk_client_apply_refusal(MorvekInstance *instance, const char *attempt_id)
{
    fail_if_connecting(*instance, attempt_id, MORVEK_WRN_DECLINED);
}

void sdk_client_add_candidate(MorvekInstance *instance, const MorvekCandidate &candidate)
{
    nat_add_remote_candidate(*instance->client.nat, candidate);
}

void sdk_client_fail(MorvekInstance *instance, int32_t code)
{
    std::lock_guard guard{instance->client.lock};
    if (instance->client.state != CLIENT_CONNECTED)
        fail_attempt(*instance, code);
}

void MorvekClientDisconnect(MorvekInstance *instance)
{
    // Closing can take seconds, so it happens after the lock is released.
    std::unique_ptr<ClientConnection> closing;

    std::lock_guard guard{instance->client.lock};
    closing = std::move(instance->client.connection);
    if (closing)
        sdk_client_on_error(MORVEK_OK, closing.get());
    end_attempt(instance->client, CLIENT_IDLE);
}

int32_t MorvekClientGetStatus(MorvekInstance *instance, MorvekClientStatus *status)
{
    const LockedStreams streams{instance};
    if (status && streams) {
        std::lock_guard guard{streams->status_lock};
        *status = streams->status;
    }
    if (status)
        copy_text(status->self.attempt_id, instance->client.attempt.id);
    return streams ? client_streams_stop_code(*streams) : instance->client.state;
}

std::vector<MorvekGuest> MorvekClientGetGuests(MorvekInstance *instance)
{
    const LockedStreams streams{instance};
    if (!streams)
        return {};
    std::lock_guard guard{streams->status_lock};
    return streams->guests;
}

bool MorvekClientNextEvent(MorvekInstance *instance, MorvekClientEvent *event)
{
    const LockedStreams streams{instance};
    while (const auto next = queue_pop<MorvekClientEvent>(instance->client.events)) {
        if (streams || std::holds_alternative<ClientStatusEvent>(*next) ||
            std::holds_alternative<MorvekCandidate>(*next)) {
            *event = *next;
            return true;
        }
        sdk_discard_event(*instance, *next);
    }
    return false;
}

void MorvekClientSetConfig(MorvekInstance *instance, const MorvekClientConfig &config)
{
    if (const LockedStreams streams{instance}) {
        std::lock_guard guard{streams->settings_lock};
        streams->pending_config = config;
    }
}

int32_t MorvekClientSendUserData(MorvekInstance *instance, UserDataId id, const char *text)
{
    if (std::string_view{text}.size() >= CONTROL_PAYLOAD_MAX)
        return MORVEK_ERR_BUFFER_TOO_SMALL;
    return send(instance, UserDataMessage{id, text});
}

int32_t MorvekClientSendGamepadReport(MorvekInstance *instance, uint32_t gamepad_id, std::span<const uint8_t> report)
{
    return send(instance, GamepadReportMessage{gamepad_id, report});
}

int32_t MorvekClientSendTabletReport(MorvekInstance *instance, uint8_t stream, const DeviceRecord &record)
{
    const LockedStreams streams{instance};
    return streams ? client_send_device_report(*streams, stream, DEVICE_TABLET, record) : MORVEK_ERR_NOT_RUNNING;
}

int32_t MorvekClientEnableStream(MorvekInstance *instance, uint8_t stream, bool enabled)
{
    return send(instance, EnableStreamMessage{stream, enabled});
}

int32_t MorvekClientSendInput(MorvekInstance *instance, const StreamInput &input)
{
    const LockedStreams streams{instance};
    return streams ? client_send_input(*streams, input) : MORVEK_ERR_NOT_RUNNING;
}

int32_t MorvekClientSendPenReport(MorvekInstance *instance, const PenInput &pen)
{
    const LockedStreams streams{instance};
    if (!streams)
        return MORVEK_ERR_NOT_RUNNING;
    const auto mapped = client_pen_to_stream(*streams, pen);
    return mapped ? client_send_device_report(*streams, pen.stream, DEVICE_TABLET, *mapped) : MORVEK_ERR_BAD_INPUT;
}

void client_input_reset(MorvekInstance *instance)
{
    MorvekClientSendInput(instance, ResetInput{});
}

void MorvekClientSetDimensions(MorvekInstance *instance, uint8_t stream, uint32_t width, uint32_t height, float scale)
{
    const LockedStreams streams{instance};
    if (!streams || stream >= VIDEO_STREAM_COUNT)
        return;
    std::lock_guard guard{streams->status_lock};
    view_set_window(streams->video[stream].view, width, height, scale);
}

bool MorvekClientPollFrame(MorvekInstance *instance, uint8_t stream, int32_t timeout_ms, FrameFunc draw, void *opaque)
{
    const LockedStreams streams{instance};
    return streams && stream < VIDEO_STREAM_COUNT && streams->video[stream].frames.take(timeout_ms, draw, opaque);
}

PlaybackSource sdk_client_playback_source(MorvekInstance *instance)
{
    return {
        .connected =
            [](void *context) {
                return MorvekClientGetStatus(static_cast<MorvekInstance *>(context), nullptr) == CLIENT_CONNECTED;
            },
        .poll =
            [](void *context, PcmFunc play, void *opaque) {
                const LockedStreams streams{static_cast<MorvekInstance *>(context)};
                return streams && client_audio_poll(*streams, play, opaque);
            },
        .context = instance,
    };
}
