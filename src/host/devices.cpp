#include "host/devices.h"

namespace {

constexpr int32_t DUALSENSE_POLL_MS = 1;

void host_controller_feedback(HostPipeline &pipeline, uint32_t guest_id, const HostMessage &message)
{
    std::lock_guard lock{pipeline.input_lock};
    for (HostGuest *guest : pipeline.guests)
        if (guest->info.id == guest_id && guest->running())
            host_guest_send(*guest, message);
}

void host_gamepad_thread(HostPipeline &pipeline)
{
    ControllerPool &pool = *pipeline.controllers;
    const ControllerFeedback feedback = std::bind_front(host_controller_feedback, std::ref(pipeline));

    while (!pipeline.stopping) {
        const bool polling = pool.kind == ControllerKind::DualSense && pipeline.guest_count > 0;
        controller_poll_output(pool, polling ? DUALSENSE_POLL_MS : int32_t{HOST_IDLE_POLL_MS}, feedback);
    }
}

} // namespace

void host_devices_create(HostPipeline &pipeline)
{
    const MorvekHostConfig &config = pipeline.latest_config;
    pipeline.vusb = vusb_host_create();
    pipeline.controllers = controller_pool_create(ControllerKind{config.gamepad_type},
                                                  pipeline.vusb && config.gamepad_mode == GAMEPAD_MODE_VUSB);
    if (pipeline.controllers)
        pipeline.controller_output_thread = Thread{[&pipeline] { host_gamepad_thread(pipeline); }};
}

void host_devices_follow_owner(HostPipeline &pipeline)
{
    if (pipeline.vusb)
        vusb_host_allow_tablet(*pipeline.vusb, pipeline.owner_id && pipeline.latest_config.virtual_tablet);
}

void host_devices_allow(HostPipeline &pipeline)
{
    host_devices_follow_owner(pipeline);
    if (pipeline.vusb)
        vusb_host_allow_microphone(*pipeline.vusb, MicrophoneMode{pipeline.latest_config.virtual_microphone});
}

void host_devices_forbid(HostPipeline &pipeline)
{
    if (pipeline.vusb)
        vusb_host_allow_microphone(*pipeline.vusb, MicrophoneMode::Off);
}

void host_devices_release(HostPipeline &pipeline, const HostGuest &guest)
{
    if (pipeline.controllers) {
        controller_release_guest(*pipeline.controllers, guest.info.id);
        if (pipeline.guest_count == 0)
            controller_unplug_all(*pipeline.controllers);
    }
    if (pipeline.vusb)
        vusb_host_remove_unused(*pipeline.vusb);
}
