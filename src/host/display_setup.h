// Fits the host's display to its owner's client, and puts it back. The caller holds streams_lock, and a
// FollowedDesktop: the changes are made from the input desktop.
#pragma once

#include "host/state.h"

#include <string>

struct Resolution {
    int32_t width = 0;
    int32_t height = 0;

    bool operator==(const Resolution &) const = default;
};

// A stream's setting, in which 0 (the owner's size) or DISPLAY_MODE_KEEP on one side goes for both.
Resolution host_stream_resolution(const MorvekHostVideoConfig &video);

void host_display_wake();

// Saves the primary display's mode, plugs in the virtual monitors, and gives whichever display is or becomes the
// primary one the mode that the settings or else the client ask for.
void host_display_fit(HostPipeline &pipeline, const ClientConfigMessage &client);

// Does nothing unless a mode was saved, and then fails: only an owner's visit changes the displays.
int32_t host_display_change(const HostDisplay &display, const std::string &device, Resolution size, int32_t refresh);

// Undoes host_display_fit.
void host_display_restore(HostPipeline &pipeline);
