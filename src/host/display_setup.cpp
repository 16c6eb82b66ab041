#include "host/display_setup.h"

#include "host/encode/encoder.h"
#include "host/input/desktop.h"

#include <algorithm>

namespace {

constexpr int32_t KEEP = DISPLAY_MODE_KEEP;
constexpr LPARAM MONITOR_POWER_ON = -1;
constexpr const char *PRIMARY_DISPLAY = "";

int32_t limit_to_decoder(int32_t size, int32_t decoder_max, int32_t encoder_max)
{
    return size == KEEP ? size : std::min(size, decoder_max > 0 ? decoder_max : encoder_max);
}

Resolution first_resolution(const MorvekHostVideoConfig &video, const ClientConfigMessage &client)
{
    Resolution size{video.resolution_x, video.resolution_y};
    if (size.width == 0 && client.resolution_x > 0 && client.resolution_y > 0)
        size = {client.resolution_x, client.resolution_y};
    else if (size.width == KEEP || size.height == KEEP)
        size = {KEEP, KEEP};

    return {limit_to_decoder(size.width, client.max_width, ENCODER_MAX_WIDTH),
            limit_to_decoder(size.height, client.max_height, ENCODER_MAX_HEIGHT)};
}

void restore_mode(HostDisplay &display)
{
    if (!display.saved_mode)
        return;
    switch_to_input_desktop();
    display_mode_set(PRIMARY_DISPLAY, std::exchange(display.saved_mode, std::nullopt));
}

} // namespace

Resolution host_stream_resolution(const MorvekHostVideoConfig &video)
{
    for (int32_t special : {0, KEEP})
        if (video.resolution_x == special || video.resolution_y == special)
            return {special, special};
    return {video.resolution_x, video.resolution_y};
}

void host_display_wake()
{
    PostMessageW(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, MONITOR_POWER_ON);
}

void host_display_fit(HostPipeline &pipeline, const ClientConfigMessage &client)
{
    const MorvekHostConfig &config = pipeline.applied_config;
    HostDisplay &display = pipeline.display;
    display.saved_mode = display_mode_get(PRIMARY_DISPLAY);
    display.changed = true;

    const Resolution size = first_resolution(config.video[0], client);
    const int32_t fps = config.video[0].fps;

    // It works on copies: its thread is joined under the locks that it would need otherwise. That thread has no other
    // use for the input desktop.
    auto host_display_reapply = [display, size, fps] {
        FollowedDesktop followed;
        host_display_change(display, PRIMARY_DISPLAY, size, fps);
    };
    pipeline.virtual_displays = vdd_start({.monitors = static_cast<uint32_t>(std::max(config.virtual_monitors, 0)),
                                           .privacy = config.privacy_mode,
                                           .fallback = config.virtual_monitor_fallback},
                                          pipeline.display_status, host_display_reapply);
    display.has_virtual = pipeline.virtual_displays != nullptr;
    host_display_change(display, PRIMARY_DISPLAY, size, fps);
}

int32_t host_display_change(const HostDisplay &display, const std::string &device, Resolution size, int32_t refresh)
{
    // Without a size to fall back on, the saved mode's is taken.
    bool keep = size.width == KEEP;
    switch_to_input_desktop();
    return display_mode_change(device, static_cast<uint32_t>(size.width), static_cast<uint32_t>(size.height),
                               static_cast<uint32_t>(refresh), display.saved_mode, keep ? 0 : display.owner_width,
                               keep ? 0 : display.owner_height, display.has_virtual);
}

void host_display_restore(HostPipeline &pipeline)
{
    if (pipeline.virtual_displays)
        vdd_stop_arranging(*pipeline.virtual_displays);
    restore_mode(pipeline.display);
    if (!pipeline.virtual_displays)
        return;

    // First, so that the monitors that come back on show nothing of the desktop.
    const MorvekHostConfig &config = pipeline.latest_config;
    if (config.lock_desktop || (config.privacy_mode && config.virtual_monitors > 0))
        LockWorkStation();

    pipeline.virtual_displays.reset();
    pipeline.display.has_virtual = false;
}
