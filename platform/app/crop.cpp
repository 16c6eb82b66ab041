#include "tesqua/app.h"
#include "tesqua/memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr size_t PIXEL_SIZE = 4;

// How much of each side must go, found by enlarging the picture until it covers the target.
TSQ_Size excess(TSQ_Size image, TSQ_Size target)
{
    float scale = 1;
    float width = static_cast<float>(image.width);
    float height = static_cast<float>(image.height);
    if (width < target.width) {
        scale = target.width / width;
        width = static_cast<float>(target.width);
        height = std::rint(height * scale);
    }
    if (height < target.height) {
        const float step = target.height / height;
        scale *= step;
        width = std::rint(width * step);
        height = static_cast<float>(target.height);
    }

    // However thin the target, one pixel stays.
    const auto cut = [scale](float covering, uint32_t wanted, uint32_t side) {
        if (wanted == 0 || covering <= wanted)
            return 0u;
        return std::min(static_cast<uint32_t>(std::llrint((covering - wanted) / scale)), side - 1);
    };
    return {cut(width, target.width, image.width), cut(height, target.height, image.height)};
}

} // namespace

void *TSQ_CropImage(const void *rgba, uint32_t target_width, uint32_t target_height, uint32_t *width, uint32_t *height)
{
    if (*width == 0 || *height == 0)
        return nullptr;
    const TSQ_Size cut = excess({*width, *height}, {target_width, target_height});
    if (cut.width == 0 && cut.height == 0)
        return nullptr;

    const size_t source_pitch = *width * PIXEL_SIZE;
    const auto *source =
        static_cast<const uint8_t *>(rgba) + cut.height / 2 * source_pitch + cut.width / 2 * PIXEL_SIZE;
    *width -= cut.width;
    *height -= cut.height;

    const size_t pitch = *width * PIXEL_SIZE;
    auto *cropped = static_cast<uint8_t *>(TSQ_Alloc(*height, pitch));
    for (size_t row = 0; row < *height; row++)
        std::memcpy(cropped + row * pitch, source + row * source_pitch, pitch);
    return cropped;
}
