// What every video renderer works out from a TSQ_RenderDesc: where the planes lie, where the picture goes and what
// the shader is told.
#pragma once

#include "gfx/pixels.h"

#include <array>
#include <optional>
#include <utility>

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

// For a description from video_shown.
VideoConstants video_constants(const TSQ_RenderDesc &desc, const VideoViewport &viewport);

// The description to draw with: `desc`'s view of the picture that a renderer's textures hold, which `shown` describes.
TSQ_RenderDesc video_shown(const TSQ_RenderDesc &shown, const TSQ_RenderDesc &desc);

// Puts the planes of an image into a renderer's `planes`, and its description into `shown`, whose format is
// TSQ_COLOR_FORMAT_NONE while they hold no picture. `fits(texture, pixels)` says whether a texture can take a plane as
// it is, `make(texture, shape)` makes an empty one, `fill(texture, pixels)` writes one, and `kept(index)` follows the
// placing of a new texture into `planes`.
//
// New textures are all made before any is written, and placed only when all are written, so that a failure leaves the
// last picture whole. Only a failure after some plane was written leaves none.
template <typename Texture, typename Fits, typename Make, typename Fill, typename Kept>
bool video_upload(TSQ_RenderDesc &shown, std::array<Texture, VIDEO_MAX_PLANES> &planes, const void *image,
                  const TSQ_RenderDesc &desc, Fits fits, Make make, Fill fill, Kept kept)
{
    const std::optional<VideoPlanes> found = video_planes(image, desc);
    if (!found)
        return false;

    std::array<Texture, VIDEO_MAX_PLANES> made;
    std::array<bool, VIDEO_MAX_PLANES> is_new{};
    for (size_t i = 0; i < found->count; i++) {
        is_new[i] = !fits(planes[i], found->planes[i]);
        if (is_new[i] && !make(made[i], found->planes[i].shape))
            return false;
    }

    // Those that were written may have commands recorded for them, and so are placed even when the rest fails.
    const auto place = [&](size_t written) {
        for (size_t i = 0; i < written; i++) {
            if (is_new[i]) {
                planes[i] = std::move(made[i]);
                kept(i);
            }
        }
    };
    for (size_t i = 0; i < found->count; i++) {
        if (!fill(is_new[i] ? made[i] : planes[i], found->planes[i])) {
            if (i > 0) {
                place(i);
                shown.format = TSQ_COLOR_FORMAT_NONE;
            }
            return false;
        }
    }
    place(found->count);
    if (desc.format != TSQ_COLOR_FORMAT_NONE)
        shown = desc;
    return true;
}
