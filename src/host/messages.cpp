// A guest's message thread: reads its control channel, obeys it, and clears up after the guest.

#include "core/log.h"
#include "core/status.h"
#include "host/admission.h"
#include "host/capture/console_session.h"
#include "host/devices.h"
#include "host/input/desktop.h"
#include "host/input/gamepad.h"
#include "host/input/inject.h"
#include "host/input_route.h"
#include "tesqua/time.h"

#include <memory>

namespace {

constexpr uint32_t READ_TIMEOUT_MS = 100;
// A client asks for admission as soon as it is connected. Until then a peer holds one of the connections.
constexpr double ADMISSION_TIMEOUT_MS = 10'000;
constexpr uint32_t USER_DATA_RETRY_MS = 10;

void report_state(HostPipeline &pipeline, HostGuest &guest, int32_t code)
{
    if (pipeline.callbacks.on_guest_state)
        pipeline.callbacks.on_guest_state(host_guest_info(guest), pipeline.guest_count, code, guest.connect_time,
                                          pipeline.sdk_instance);
}

// A peer that has not been admitted may change nothing but its own record.
struct Dispatcher {
    HostPipeline &pipeline;
    HostGuest &guest;
    GuestInputState &input_state;

    void operator()(const ClientConfigMessage &config) const
    {
        // Taken once: each admission takes every lock of the pipeline and tells every guest.
        if (guest.admitted)
            return;
        if (int32_t refusal = host_guest_admit(pipeline, guest, config)) {
            host_guest_end(guest, refusal);
            return;
        }
        // Only for a guest who is in: a peer that merely connected moves no session.
        console_session_reconnect(true);
        report_state(pipeline, guest, MORVEK_OK);
    }

    void operator()(const StreamInput &input) const
    {
        if (guest.admitted)
            host_route_input(pipeline, guest, input_state, input);
    }

    void operator()(const GamepadReportMessage &report) const
    {
        if (guest.admitted)
            host_route_gamepad_report(pipeline, guest, report);
    }

    void operator()(const DeviceReportMessage &report) const
    {
        if (guest.admitted)
            host_route_device_report(pipeline, guest, report);
    }

    // A guest who sends faster than the application takes it is the only one kept waiting.
    void operator()(const UserDataMessage &data) const
    {
        if (!guest.admitted || !pipeline.callbacks.on_user_data)
            return;

        const MorvekGuest info = host_guest_info(guest);
        while (!pipeline.callbacks.on_user_data(info, static_cast<uint32_t>(data.id), data.text, pipeline.sdk_instance))
            if (!guest.running() || pipeline.stopping)
                return;
            else
                host_sleep(pipeline, USER_DATA_RETRY_MS);
    }

    void operator()(const LatencyMessage &report) const
    {
        std::lock_guard lock{guest.info_lock};
        MorvekMetrics &metrics = report.kind == MediaKind::Audio ? guest.info.audio : guest.info.video[report.stream];
        metrics.decode_latency = static_cast<float>(report.microseconds) / 1000;
    }

    void operator()(const PauseMediaMessage &pause) const
    {
        // A guest who missed frames while paused is out of step, and gets the next key frame.
        guest.video_paused = pause.video;
        guest.audio_paused = pause.audio;
    }

    void operator()(const PauseVideoMessage &) const { guest.video_paused = true; }
    void operator()(const StreamRequestMessage &request) const { host_stream_request(pipeline, guest, request); }
    void operator()(const EnableStreamMessage &request) const { host_stream_enable(pipeline, guest, request); }
    void operator()(const DisconnectMessage &) const { guest.end_code = MORVEK_ERR_GUEST_LEFT; }
};

void host_msg_dispatch(HostPipeline &pipeline, HostGuest &guest, GuestInputState &input_state,
                       std::span<const uint8_t> bytes)
{
    if (std::optional<GuestMessage> message = guest_message_parse(bytes))
        std::visit(Dispatcher{pipeline, guest, input_state}, *message);
}

// The control channel is judged by what arrives on it, but only its sending side sees congestion.
void refresh_control_metrics(HostGuest &guest)
{
    MorvekMetrics metrics;
    proto_metrics(*guest.connection, ProtoChannel::Control, ProtoSide::Sending, metrics);
    proto_metrics(*guest.connection, ProtoChannel::Control, ProtoSide::Receiving, metrics);

    std::lock_guard lock{guest.info_lock};
    guest.info.control = metrics;
}

void serve_guest(HostPipeline &pipeline, HostGuest &guest)
{
    TSQ_Time start = TSQ_GetTime();
    auto buffer = std::make_unique_for_overwrite<uint8_t[]>(CONTROL_MESSAGE_MAX);
    GuestInputState input_state;
    bool gamepad_allowed = true;

    while (guest.running() && !pipeline.stopping) {
        size_t size = 0;
        int32_t result = proto_read(*guest.connection, ProtoChannel::Control, {buffer.get(), CONTROL_MESSAGE_MAX}, size,
                                    READ_TIMEOUT_MS);

        if (guest.switch_desktop.exchange(false))
            switch_to_input_desktop();
        if (host_guest_check(guest, result) == MORVEK_OK && guest.running())
            host_msg_dispatch(pipeline, guest, input_state, {buffer.get(), size});
        host_stream_follow_flags(pipeline, guest);

        const MorvekPermissions permissions = host_guest_info(guest).perms;
        input_release_denied(input_state, permissions);
        if (std::exchange(gamepad_allowed, permissions.gamepad) && !permissions.gamepad && pipeline.controllers)
            release_gamepads(*pipeline.controllers, guest.info);
        refresh_control_metrics(guest);
        if (!guest.admitted && ms_since(start) > ADMISSION_TIMEOUT_MS)
            host_guest_end(guest, MORVEK_ERR_ADMISSION_TIMEOUT);
    }
}

void host_msg_thread_cleanup(HostPipeline &pipeline, HostGuest &guest)
{
    host_guest_remove(pipeline, guest);
    if (guest.admitted)
        host_devices_release(pipeline, guest);
    {
        std::lock_guard lock{guest.info_lock};
        guest.info.state = GuestState::Ended;
    }
    report_state(pipeline, guest, guest.end_code);

    int32_t code = guest.running() ? MORVEK_END_HOST_STOPPED : guest.end_code.load();
    if (code < 0)
        log_failure(code);
    if (code != MORVEK_ERR_GUEST_LEFT)
        proto_send_disconnect(*guest.connection, code);
}

} // namespace

void host_msg_thread(HostPipeline &pipeline, HostGuest &guest)
{
    FollowedDesktop followed;
    {
        std::lock_guard lock{pipeline.input_lock};
        pipeline.connected.push_back(&guest);
    }
    serve_guest(pipeline, guest);
    host_msg_thread_cleanup(pipeline, guest);

    std::lock_guard lock{pipeline.input_lock};
    std::erase(pipeline.connected, &guest);
}
