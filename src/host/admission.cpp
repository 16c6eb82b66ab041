#include "host/admission.h"

#include "core/log.h"
#include "core/status.h"
#include "host/devices.h"
#include "host/display_setup.h"
#include "tesqua/time.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace {

void host_first_guest_setup(HostPipeline &pipeline, const HostGuest &guest)
{
    pipeline.cursor = {};
    pipeline.display.changed = false;
    pipeline.applied_config = pipeline.latest_config;
    const MorvekHostConfig &config = pipeline.applied_config;

    host_display_wake();
    if (guest.info.owner) {
        host_display_fit(pipeline, guest.client_config);
        pipeline.admin_mute_pending = config.admin_mute;
    } else if (config.privacy_mode && config.virtual_monitors > 0) {
        pipeline.display_status = DisplayStatus::PrivacyWithoutOwner;
    }
}

void host_last_guest_cleanup(HostPipeline &pipeline)
{
    host_display_restore(pipeline);
    pipeline.display_status = DisplayStatus::Normal;
    host_devices_forbid(pipeline);
}

void note_owner(HostPipeline &pipeline, const HostGuest &guest)
{
    pipeline.display.owner_width = static_cast<uint32_t>(std::max(guest.client_config.resolution_x, 0));
    pipeline.display.owner_height = static_cast<uint32_t>(std::max(guest.client_config.resolution_y, 0));
    if (!pipeline.owner_id)
        pipeline.owner_id = guest.info.id;
    host_devices_allow(pipeline);
}

// Works out a stream's audience and what all of it can decode.
void host_stream_merge_flags(HostPipeline &pipeline, uint8_t index)
{
    uint32_t count = 0;
    uint32_t flags = ~0u;
    for (const HostGuest *guest : pipeline.guests) {
        if (guest->streams[index].enabled) {
            count++;
            flags &= guest->streams[index].flags & (guest->takes_mp4() ? ~MP4_REFUSED_STREAM_FLAGS : ~0u);
        }
    }

    HostStream &stream = pipeline.streams[index];
    if (count)
        stream.client_flags = flags;
    stream.bounds_changed = true;
    stream.guest_count = count;
}

// Guests say what sound they take along with stream 0, and get it whether or not they have that open.
void merge_audio_formats(HostPipeline &pipeline)
{
    auto takes_raw = [](const HostGuest *guest) { return guest->streams[0].flags & STREAM_FLAG_RAW_AUDIO; };
    auto takes_mp4 = [](const HostGuest *guest) { return guest->takes_mp4(); };

    // The MP4 track is always Opus.
    pipeline.any_mp4_guest = std::ranges::any_of(pipeline.guests, takes_mp4);
    bool raw = pipeline.raw_audio_allowed && !pipeline.any_mp4_guest && !pipeline.guests.empty() &&
               std::ranges::all_of(pipeline.guests, takes_raw);
    if (raw && !pipeline.raw_audio)
        app_log(LOG_INFO, "Using raw audio.");
    pipeline.raw_audio = raw;
}

// Comes last in every change, since the counts are what sets the other threads going.
void host_stream_count_guests(HostPipeline &pipeline)
{
    merge_audio_formats(pipeline);
    for (uint8_t index = 0; index < VIDEO_STREAM_COUNT; index++)
        host_stream_merge_flags(pipeline, index);
    pipeline.guest_count = static_cast<uint32_t>(pipeline.guests.size());
}

// The capture starts again for a newcomer, who may need what the capture was started without.
void restart_streams(HostPipeline &pipeline, const HostGuest &guest)
{
    for (uint8_t index = 0; index < VIDEO_STREAM_COUNT; index++)
        if (guest.streams[index].enabled)
            pipeline.streams[index].request_restart();
}

void add_guest(HostPipeline &pipeline, HostGuest &guest, const ClientConfigMessage &config)
{
    guest.admitted = true;
    guest.client_config = config;
    guest.media_origin = TSQ_GetTime();
    guest.switch_desktop = true;
    guest.streams[0].enabled = true;
    guest.streams[0].flags = config.flags;
    {
        std::lock_guard lock{guest.info_lock};
        guest.info.state = GuestState::Connected;
    }

    if (guest.info.owner)
        note_owner(pipeline, guest);
    if (pipeline.guests.empty())
        host_first_guest_setup(pipeline, guest);

    pipeline.guests.push_back(&guest);
    restart_streams(pipeline, guest);
    host_stream_count_guests(pipeline);
}

// A change of a guest's flags may start the capture again for the whole stream, so a guest changes them no more often
// than this; what it asks for meanwhile waits.
constexpr double FLAGS_INTERVAL_MS = 1000;

// Gives whether some flags still wait.
bool take_asked_flags(HostPipeline &pipeline, HostGuest &guest)
{
    bool waiting = false;
    for (GuestStream &stream : guest.streams) {
        if (!stream.asked_flags || *stream.asked_flags == stream.flags) {
            stream.asked_flags.reset();
        } else if (ms_since(stream.flags_changed) < FLAGS_INTERVAL_MS) {
            waiting = true;
        } else {
            stream.flags = *std::exchange(stream.asked_flags, std::nullopt);
            stream.flags_changed = TSQ_GetTime();
        }
    }
    host_stream_count_guests(pipeline);
    return waiting;
}

} // namespace

int32_t host_guest_admit(HostPipeline &pipeline, HostGuest &guest, const ClientConfigMessage &config)
{
    PipelineLock lock{pipeline};
    if (guest.admitted)
        return MORVEK_OK;
    if (std::ssize(pipeline.guests) >= pipeline.latest_config.max_clients)
        return MORVEK_END_HOST_FULL;
    add_guest(pipeline, guest, config);

    guest.video_paused = false;
    host_guest_send(guest, HostModeMessage{HOST_MODE_DESKTOP});
    host_broadcast_guest_list(pipeline.guests);
    return MORVEK_OK;
}

void host_guest_remove(HostPipeline &pipeline, HostGuest &guest)
{
    PipelineLock lock{pipeline};
    if (!std::erase(pipeline.guests, &guest))
        return;

    if (pipeline.owner_id == guest.info.id) {
        pipeline.owner_id = 0;
        host_devices_follow_owner(pipeline);
    }
    host_stream_count_guests(pipeline);

    if (pipeline.guests.empty())
        host_last_guest_cleanup(pipeline);
    host_broadcast_guest_list(pipeline.guests);
}

void host_stream_enable(HostPipeline &pipeline, HostGuest &guest, const EnableStreamMessage &request)
{
    PipelineLock lock{pipeline};
    GuestStream &stream = guest.streams[request.stream];
    if (std::exchange(stream.enabled, request.enabled) == request.enabled || !guest.admitted)
        return;

    stream.in_step = false;
    host_stream_count_guests(pipeline);
}

void host_stream_request(HostPipeline &pipeline, HostGuest &guest, const StreamRequestMessage &request)
{
    PipelineLock lock{pipeline};
    GuestStream &stream = guest.streams[request.stream];
    if (!guest.admitted) {
        stream.flags = request.flags;
        return;
    }

    stream.asked_flags = request.flags;
    if (request.restart)
        stream.in_step = false;
    guest.video_paused = false;
    guest.flags_waiting = take_asked_flags(pipeline, guest);
}

void host_stream_follow_flags(HostPipeline &pipeline, HostGuest &guest)
{
    if (!guest.flags_waiting)
        return;

    PipelineLock lock{pipeline};
    guest.flags_waiting = take_asked_flags(pipeline, guest);
}

void host_stream_report_error(HostPipeline &pipeline, uint8_t stream, int32_t code)
{
    PipelineLock lock{pipeline};
    for (HostGuest *guest : pipeline.guests) {
        bool was_open = std::exchange(guest->streams[stream].enabled, false);
        if (stream == 0)
            host_guest_end(*guest, code);
        else if (was_open)
            host_guest_send(*guest, StreamFailedMessage{stream, code});
    }
    host_stream_count_guests(pipeline);
}
