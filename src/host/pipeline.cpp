#include "host/pipeline.h"

#include "core/log.h"
#include "core/status.h"
#include "host/devices.h"
#include "host/state.h"

#include <algorithm>
#include <cstring>

static_assert(CONFIG_STREAMS == VIDEO_STREAM_COUNT, "every stream on the wire has settings of its own");

namespace {

bool exclusive_input_wanted(HostPipeline &pipeline)
{
    std::lock_guard lock{pipeline.input_lock};
    return pipeline.guest_count > 0 && pipeline.applied_config.exclusive_input;
}

void host_exclusive_input_thread(HostPipeline &pipeline)
{
    while (!pipeline.stopping) {
        if (exclusive_input_wanted(pipeline))
            exclusive_input_watch(pipeline.exclusive, pipeline.guest_count);
        else
            host_sleep(pipeline, HOST_IDLE_POLL_MS);
    }
}

// The caller holds one of the pipeline's locks, and the guest stays for as long as it does.
HostGuest *find_guest(HostPipeline &pipeline, uint32_t guest_id)
{
    auto found = std::ranges::find(pipeline.guests, guest_id, [](const HostGuest *guest) { return guest->info.id; });
    return found == pipeline.guests.end() ? nullptr : *found;
}

// Admitted or not. The caller holds input_lock.
HostGuest *find_connected(HostPipeline &pipeline, uint32_t guest_id)
{
    auto found = std::ranges::find(pipeline.connected, guest_id, [](const HostGuest *guest) { return guest->info.id; });
    return found == pipeline.connected.end() ? nullptr : *found;
}

} // namespace

HostPipeline *host_create(const MorvekHostConfig &config, bool raw_audio_allowed, const HostCallbacks &callbacks,
                          void *opaque)
{
    auto *pipeline = new HostPipeline;
    pipeline->callbacks = callbacks;
    pipeline->sdk_instance = opaque;
    pipeline->raw_audio_allowed = raw_audio_allowed;
    pipeline->latest_config = pipeline->applied_config = config;
    host_devices_create(*pipeline);

    pipeline->exclusive_input_thread = Thread{[pipeline] { host_exclusive_input_thread(*pipeline); }};
    pipeline->audio_thread = Thread{[pipeline] { host_audio_thread(*pipeline); }};
    for (uint8_t index = 0; index < VIDEO_STREAM_COUNT; index++)
        pipeline->streams[index].thread = Thread{[pipeline, index] { host_video_thread(*pipeline, index); }};
    return pipeline;
}

void host_destroy(HostPipeline **address, int32_t reason)
{
    std::unique_ptr<HostPipeline> pipeline{address ? std::exchange(*address, nullptr) : nullptr};
    if (!pipeline)
        return;

    // A video thread that is still taking its first look is waited for here rather than in its join below.
    WaitForSingleObject(pipeline->first_looks_done, INFINITE);
    {
        PipelineLock lock{*pipeline};
        for (HostGuest *guest : pipeline->guests)
            guest->end_code = reason;
        pipeline->stopping = true;
    }
    SetEvent(pipeline->stop_event);

    for (MessageSlot &slot : pipeline->msg_slots)
        slot.thread.join();
    pipeline->audio_thread.join();
    for (HostStream &stream : pipeline->streams)
        stream.thread.join();
    pipeline->exclusive_input_thread.join();
    pipeline->controller_output_thread.join();
}

Connection host_add_connection(HostPipeline &pipeline, const MorvekGuest &attempt, Connection connection)
{
    std::lock_guard lock{pipeline.slots_lock};
    // The first free slot is taken, so a slot that guests who came together once used may not be taken again for
    // long: every thread that has ended is let go here, not only the one whose slot is taken.
    for (MessageSlot &slot : pipeline.msg_slots)
        if (!slot.running)
            slot.thread.join();
    auto slot = std::ranges::find_if(pipeline.msg_slots, [](const MessageSlot &slot) { return !slot.running; });
    if (slot == pipeline.msg_slots.end()) {
        app_log(LOG_INFO, "Could not allocate new msg thread!");
        return connection;
    }

    slot->running = true;
    slot->thread = Thread{[&pipeline, &running = slot->running,
                           guest = std::make_unique<HostGuest>(attempt, std::move(connection))]() mutable {
        host_msg_thread(pipeline, *guest);
        guest.reset(); // May take seconds, which the next connection must not spend joining this thread.
        running = false;
    }};
    return nullptr;
}

void host_set_config(HostPipeline &pipeline, const MorvekHostConfig &config)
{
    const MicrophoneMode microphone{config.virtual_microphone};
    bool microphone_changed;
    {
        PipelineLock lock{pipeline};
        microphone_changed = config.virtual_microphone != pipeline.latest_config.virtual_microphone;
        const bool tablet_changed = config.virtual_tablet != pipeline.latest_config.virtual_tablet;
        pipeline.latest_config = config;
        if (tablet_changed)
            host_devices_follow_owner(pipeline);
    }
    if (!pipeline.vusb)
        return;

    if (!config.virtual_tablet)
        vusb_host_remove_unused_tablet(*pipeline.vusb);
    if (microphone_changed || microphone == MicrophoneMode::Persistent)
        vmicrophone_set_mode(*pipeline.vusb, microphone, pipeline.guest_count);
}

void host_reset_gamepads(HostPipeline &pipeline)
{
    if (pipeline.controllers)
        controller_unplug_all(*pipeline.controllers);
}

void host_set_approved_apps(HostPipeline &pipeline, const char *json)
{
    app_filter_set(pipeline.app_filter, json);
}

int32_t host_kick_guest(HostPipeline &pipeline, uint32_t guest_id, int32_t reason)
{
    std::lock_guard lock{pipeline.input_lock};
    HostGuest *guest = find_connected(pipeline, guest_id);
    if (!guest)
        return MORVEK_ERR_NO_GUEST;

    guest->end_code = reason;
    return MORVEK_OK;
}

int32_t host_set_permissions(HostPipeline &pipeline, uint32_t guest_id, const MorvekPermissions &permissions)
{
    std::lock_guard lock{pipeline.input_lock};
    HostGuest *guest = find_guest(pipeline, guest_id);
    if (!guest || !guest->running())
        return MORVEK_ERR_NO_GUEST;

    std::lock_guard info_lock{guest->info_lock};
    guest->info.perms = permissions;
    return MORVEK_OK;
}

int32_t host_send_user_data(HostPipeline &pipeline, uint32_t guest_id, uint32_t id, const char *text)
{
    if (std::strlen(text) >= CONTROL_PAYLOAD_MAX)
        return MORVEK_ERR_BUFFER_TOO_SMALL;

    std::lock_guard lock{pipeline.input_lock};
    HostGuest *guest = find_guest(pipeline, guest_id);
    if (!guest || !guest->running())
        return MORVEK_ERR_NO_GUEST;
    return host_guest_send(*guest, UserDataMessage{static_cast<UserDataId>(id), text});
}

std::vector<MorvekGuest> host_list_guests(HostPipeline &pipeline)
{
    std::lock_guard lock{pipeline.input_lock};
    std::vector<MorvekGuest> list;
    for (HostGuest *guest : pipeline.guests)
        if (guest->running())
            list.push_back(host_guest_info(*guest));
    return list;
}

std::vector<MorvekGuest> host_list_joining(HostPipeline &pipeline)
{
    std::lock_guard lock{pipeline.input_lock};
    std::vector<MorvekGuest> list;
    for (HostGuest *guest : pipeline.connected) {
        if (guest->admitted || !guest->running())
            continue;
        list.push_back(host_guest_info(*guest));
        list.back().state = GuestState::Connecting;
    }
    return list;
}

HostPipelineStatus host_get_status(const HostPipeline &pipeline)
{
    HostPipelineStatus status{.display = pipeline.display_status, .guest_count = pipeline.guest_count};
    for (uint8_t index = 0; index < VIDEO_STREAM_COUNT; index++) {
        const HostStream &stream = pipeline.streams[index];
        status.encoders[index] = stream.active ? stream.encoder_state.load() : EncoderState::Idle;
        status.stream_guests[index] = stream.guest_count;
    }
    return status;
}
