// What every video renderer works out from a TSQ_RenderDesc: where the planes lie, where the picture goes and what
// the shader is told.
#pragma once

#include "gfx/pixels.h"

#include <optional>

inline constexpr size_t VIDEO_MAX_PLANES = 3;

struct VideoVertex {
    float x, y;
    float u, v;
};

struct VideoPlanes {
    std::array<Pixels, VIDEO_MAX_PLANES> planes;
    size_t count = 0;
};

struct VideoViewport {
    float x, y;
    float width, height;
};

// The shader's constant block (shaders/video.inc).
struct VideoConstants {
    float width;
    float height;
    float vp_height;
    float pad0;
    uint32_t effects[4];
    float levels[4];
    uint32_t planes;
    uint32_t rotation;
    uint32_t conversion;
    uint32_t pad1;

    bool operator==(const VideoConstants &) const = default;
};
static_assert(sizeof(VideoConstants) == 64);

// The visible part of each plane; none for TSQ_COLOR_FORMAT_NONE. Nothing when the description, whose numbers come
// from a peer's stream, does not fit its own buffer or gives a plane that no texture can hold.
std::optional<VideoPlanes> video_planes(const void *image, const TSQ_RenderDesc &desc);

VideoViewport video_viewport(const TSQ_RenderDesc &desc);

// `format` is that of the textures, which `desc` does not name when they are drawn again.
VideoConstants video_constants(const TSQ_RenderDesc &desc, TSQ_ColorFormat format, const VideoViewport &viewport);

// Hands each plane of the image to `upload(index, pixels)` and keeps in `format` what the textures then hold: a
// refused image leaves the last one in place, a failed upload leaves none.
template <typename Upload>
bool video_upload(TSQ_ColorFormat &format, const void *image, const TSQ_RenderDesc &desc, Upload upload)
{
    const std::optional<VideoPlanes> found = video_planes(image, desc);
    if (!found)
        return false;

    for (size_t i = 0; i < found->count; i++) {
        if (!upload(i, found->planes[i])) {
            format = TSQ_COLOR_FORMAT_NONE;
            return false;
        }
    }
    if (desc.format != TSQ_COLOR_FORMAT_NONE)
        format = desc.format;
    return true;
}
