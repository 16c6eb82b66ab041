#include "client/view.h"

#include <algorithm>
#include <cmath>

namespace {

int32_t nearest(float value)
{
    constexpr float LIMIT = 1 << 30;
    return static_cast<int32_t>(std::lrint(std::clamp(value, -LIMIT, LIMIT)));
}

void letterbox(StreamView &view)
{
    const auto ratio = [](const ViewAxis &axis) { return static_cast<float>(axis.target) / axis.frame; };
    const float zoom = std::min(ratio(view.x), ratio(view.y));
    for (ViewAxis *axis : {&view.x, &view.y}) {
        axis->length = axis->frame * zoom;
        axis->offset = (axis->target - axis->length) * 0.5f;
    }
}

int32_t map_to_stream(const ViewAxis &axis, float scale, int32_t position, bool relative)
{
    const float offset = relative ? 0 : std::abs(axis.offset / scale);
    const int32_t mapped = nearest((position - offset) * (axis.frame / axis.length * scale));
    if (relative)
        return mapped;

    // The last pixel counts as the far edge, so that the host's pointer can reach it.
    const auto edge = static_cast<int32_t>(axis.frame);
    return mapped >= edge - 1 ? edge : std::max(mapped, 0);
}

bool on_picture(const ViewAxis &axis, float scale, int32_t position)
{
    const float pixel = std::rint(position * scale);
    return pixel >= axis.offset && pixel < axis.offset + axis.length;
}

} // namespace

void view_set_window(StreamView &view, uint32_t width, uint32_t height, float scale)
{
    if (!std::isfinite(scale) || nearest(width * scale) <= 0 || nearest(height * scale) <= 0)
        return;
    view.scale = scale;
    view.target_set = true;
    view.x.target = nearest(width * scale);
    view.y.target = nearest(height * scale);
    letterbox(view);
}

void view_set_frame(StreamView &view, uint32_t width, uint32_t height)
{
    if (width == 0 || height == 0)
        return;
    view.x.frame = width;
    view.y.frame = height;
    if (!view.target_set) {
        view.x.target = width;
        view.y.target = height;
    }
    letterbox(view);
}

int32_t client_map_x(const StreamView &view, int32_t x, bool relative)
{
    return map_to_stream(view.x, view.scale, x, relative);
}

int32_t client_map_y(const StreamView &view, int32_t y, bool relative)
{
    return map_to_stream(view.y, view.scale, y, relative);
}

bool client_point_in_view(const StreamView &view, int32_t x, int32_t y)
{
    return on_picture(view.x, view.scale, x) && on_picture(view.y, view.scale, y);
}

int32_t view_to_window(const StreamView &view, const ViewAxis &axis, int32_t position)
{
    return nearest(std::abs(axis.offset / view.scale) + position * axis.length / (axis.frame * view.scale));
}
