// Where a stream's picture lies in its window, and the way between window units and stream pixels.
#pragma once

#include <cstdint>

// The horizontal or the vertical half of a view.
struct ViewAxis {
    uint32_t frame;                           // the picture as displayed, in stream pixels
    uint32_t target;                          // the area it is fitted into, in physical pixels
    float length = static_cast<float>(frame); // the letterboxed picture, in physical pixels
    float offset = 0;
};

// No size in here, and no scale, is ever zero.
struct StreamView {
    ViewAxis x{1920, 1920};
    ViewAxis y{1080, 1080};
    float scale = 1;         // physical pixels per window unit
    bool target_set = false; // by a window; until then the target follows the picture
};

// Both keep the view as it is when given an empty size, as that of a minimised window is.
void view_set_window(StreamView &view, uint32_t width, uint32_t height, float scale);
void view_set_frame(StreamView &view, uint32_t width, uint32_t height);

// From window units to stream pixels. A position stays within the frame; a relative one is only scaled.
int32_t client_map_x(const StreamView &view, int32_t x, bool relative);
int32_t client_map_y(const StreamView &view, int32_t y, bool relative);

// Whether a position in window units lies on the picture rather than in the bars.
bool client_point_in_view(const StreamView &view, int32_t x, int32_t y);

// From stream pixels to window units.
int32_t view_to_window(const StreamView &view, const ViewAxis &axis, int32_t position);
