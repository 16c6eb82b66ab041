#include "host/display_setup.h"

#include <algorithm>

#include "host/encode/encoder.h"
#include "host/input/desktop.h"

namespace {

constexpr int32_t KEEP = DISPLAY_MODE_KEEP;
constexpr LPARAM MONITOR_POWER_ON = -1;
constexpr const char *PRIMARY_DISPLAY = "";

int32_t limit_to_decoder(int32_t size, int32_t decoder_max, int32_t encoder_max)
{
    return size == KEEP ? size : std::min(size, decoder_max > 0 ? decoder_max : encoder_max);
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

void host_display_fit(HostDisplay &display, const MorvekHostVideoConfig &video, const ClientConfigMessage &client)
{
    display.saved_mode = display_mode_get(PRIMARY_DISPLAY);
    display.changed = true;

    Resolution size{video.resolution_x, video.resolution_y};
    if (size.width == 0 && client.resolution_x > 0 && client.resolution_y > 0)
        size = {client.resolution_x, client.resolution_y};
    else if (size.width == KEEP || size.height == KEEP)
        size = {KEEP, KEEP};

    size.width = limit_to_decoder(size.width, client.max_width, ENCODER_MAX_WIDTH);
    size.height = limit_to_decoder(size.height, client.max_height, ENCODER_MAX_HEIGHT);
    host_display_change(display, PRIMARY_DISPLAY, size, video.fps);
}

void host_display_change(const HostDisplay &display, const std::string &device, Resolution size, int32_t refresh)
{
    // Without a size to fall back on, the saved mode's is taken.
    bool keep = size.width == KEEP;
    switch_to_input_desktop();
    display_mode_change(device, static_cast<uint32_t>(size.width), static_cast<uint32_t>(size.height),
                        static_cast<uint32_t>(refresh), display.saved_mode, keep ? 0 : display.owner_width,
                        keep ? 0 : display.owner_height, false);
}

void host_display_restore(HostDisplay &display)
{
    if (!display.saved_mode)
        return;
    switch_to_input_desktop();
    display_mode_set(PRIMARY_DISPLAY, std::exchange(display.saved_mode, std::nullopt));
}
