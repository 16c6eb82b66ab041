#include "gfx/video.h"

#include "tesqua/log.h"

#include <cmath>

namespace {

// As in shaders/video.inc.
constexpr uint32_t CONVERT_FULL_RANGE = 1;
constexpr uint32_t CONVERT_HIGH_DEPTH = 2;
constexpr uint32_t CONVERT_LOW_TEN_BITS = 4;
constexpr uint32_t CONVERT_YUV = 8;

constexpr uint32_t RGB = 0;
constexpr uint32_t YUV = CONVERT_YUV;
constexpr uint32_t DEEP_YUV = CONVERT_YUV | CONVERT_HIGH_DEPTH;

struct FormatInfo {
    uint32_t planes;
    uint32_t conversion;
    TexelFormat texels[VIDEO_MAX_PLANES];
};

using enum TexelFormat;

// Indexed by TSQ_ColorFormat.
constexpr FormatInfo FORMATS[] = {
    {0, RGB, {}},                   // NONE
    {1, RGB, {Bgra8}},              // BGRA
    {1, RGB, {Rgba8}},              // RGBA
    {1, RGB, {Bgr565}},             // BGR565
    {1, RGB, {Bgra5551}},           // BGRA5551
    {1, YUV, {Bgra8}},              // AYUV
    {1, DEEP_YUV, {Rgb10A2}},       // Y410
    {1, DEEP_YUV, {Rgba16}},        // Y416
    {2, YUV, {R8, Rg8}},            // NV12
    {3, YUV, {R8, R8, R8}},         // I420
    {2, DEEP_YUV, {R16, Rg16}},     // P016
    {3, DEEP_YUV, {R16, R16, R16}}, // I420_16
};

} // namespace

std::optional<VideoPlanes> video_planes(const void *image, const TSQ_RenderDesc &desc)
{
    if (desc.format == TSQ_COLOR_FORMAT_NONE)
        return VideoPlanes{};

    const auto refuse = [&desc] {
        TSQ_Log("video_planes", "Refused an image of format %u with a crop of %ux%u in a buffer of %ux%u", desc.format,
                desc.crop_width, desc.crop_height, desc.pitch, desc.rows);
        return std::nullopt;
    };
    if (!image || desc.format >= std::size(FORMATS) || desc.crop_width > desc.pitch || desc.crop_height > desc.rows)
        return refuse();

    const FormatInfo &info = FORMATS[desc.format];
    const auto *data = static_cast<const uint8_t *>(image);
    VideoPlanes found = {.count = info.planes};
    for (size_t i = 0; i < found.count; i++) {
        const uint32_t across = i > 0 && desc.chroma != TSQ_CHROMA_444 ? 2 : 1;
        const uint32_t down = i > 0 && desc.chroma == TSQ_CHROMA_420 ? 2 : 1;
        const size_t stride = desc.pitch / across * texel_bytes(info.texels[i]);
        found.planes[i] = {{info.texels[i], {desc.crop_width / across, desc.crop_height / down}}, data, stride};
        data += desc.rows / down * stride;

        // Refused here, a plane that no texture can hold leaves the last picture on the screen.
        if (!found.planes[i].shape.is_possible())
            return refuse();
    }
    return found;
}

TSQ_RenderDesc video_shown(const TSQ_RenderDesc &shown, const TSQ_RenderDesc &desc)
{
    TSQ_RenderDesc drawn = desc;
    drawn.format = shown.format;
    drawn.chroma = shown.chroma;
    drawn.full_range = shown.full_range;
    drawn.low_ten_bits = shown.low_ten_bits;
    drawn.pitch = shown.pitch;
    drawn.rows = shown.rows;
    drawn.crop_width = shown.crop_width;
    drawn.crop_height = shown.crop_height;
    return drawn;
}

VideoViewport video_viewport(const TSQ_RenderDesc &desc)
{
    const auto view_width = static_cast<float>(desc.view_width);
    const auto view_height = static_cast<float>(desc.view_height);
    auto crop_width = static_cast<float>(desc.crop_width);
    auto crop_height = static_cast<float>(desc.crop_height);

    float aspect = desc.aspect_ratio > 0 ? desc.aspect_ratio : crop_height > 0 ? crop_width / crop_height : 1;
    if (desc.rotation == TSQ_ROTATION_90 || desc.rotation == TSQ_ROTATION_270) {
        aspect = 1 / aspect;
        std::swap(crop_width, crop_height);
    }

    const float scaled_width = std::rint(crop_width * desc.scale);
    const float scaled_height = std::rint(crop_height * desc.scale);
    const bool fits =
        scaled_width > 0 && scaled_height > 0 && scaled_width <= view_width && scaled_height <= view_height;

    float width = fits ? scaled_width : view_width;
    float height = std::round(width / aspect);
    if (height > view_height) {
        height = view_height;
        width = std::round(view_height * aspect);
    }
    return {std::round((view_width - width) / 2), std::round((view_height - height) / 2), width, height};
}

VideoConstants video_constants(const TSQ_RenderDesc &desc, const VideoViewport &viewport)
{
    return {
        .width = static_cast<float>(desc.crop_width),
        .height = static_cast<float>(desc.crop_height),
        .vp_height = viewport.height,
        .effects = {desc.effects[0], desc.effects[1]},
        .levels = {desc.levels[0], desc.levels[1]},
        .planes = FORMATS[desc.format].planes,
        .rotation = desc.rotation,
        .conversion = FORMATS[desc.format].conversion | (desc.full_range ? CONVERT_FULL_RANGE : 0) |
                      (desc.low_ten_bits ? CONVERT_LOW_TEN_BITS : 0),
    };
}
