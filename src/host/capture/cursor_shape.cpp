#include "host/capture/cursor_shape.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr size_t PIXEL_SIZE = 4;

constexpr uint32_t ALPHA = 0xFF000000;
constexpr uint32_t CLEAR = 0;
constexpr uint32_t BLACK = 0xFF000000;
constexpr uint32_t WHITE = 0xFFFFFFFF;
constexpr uint32_t INNER_HALO = 0x60FFFFFF;
constexpr uint32_t OUTER_HALO = 0x20FFFFFF;
constexpr uint32_t DARK_GREY = 0xE0606060;

uint32_t load_pixel(std::span<const uint8_t> bytes, size_t offset)
{
    uint32_t pixel;
    memcpy(&pixel, &bytes[offset], PIXEL_SIZE);
    return pixel;
}

struct Canvas {
    std::span<uint8_t> bytes;
    int32_t width;
    int32_t height;

    size_t offset(int32_t x, int32_t y) const { return static_cast<size_t>(y * width + x) * PIXEL_SIZE; }
    uint32_t get(int32_t x, int32_t y) const { return load_pixel(bytes, offset(x, y)); }
    void set(int32_t x, int32_t y, uint32_t pixel) const { memcpy(&bytes[offset(x, y)], &pixel, PIXEL_SIZE); }
};

void draw_halo(const Canvas &canvas, int32_t centre_x, int32_t centre_y)
{
    for (int32_t y = std::max(centre_y - 2, 0); y <= std::min(centre_y + 2, canvas.height - 1); y++) {
        for (int32_t x = std::max(centre_x - 2, 0); x <= std::min(centre_x + 2, canvas.width - 1); x++) {
            const bool adjacent = std::abs(x - centre_x) <= 1 && std::abs(y - centre_y) <= 1;
            if (canvas.get(x, y) == CLEAR || canvas.get(x, y) == OUTER_HALO)
                canvas.set(x, y, adjacent ? INNER_HALO : OUTER_HALO);
        }
    }
}

void cursor_mono_to_bgra(const CursorShape &shape, const Canvas &canvas)
{
    const auto mask_bit = [&](int32_t x, int32_t row) {
        return (shape.bytes[static_cast<size_t>(row) * shape.pitch + static_cast<size_t>(x / 8)] >> (7 - x % 8) & 1) !=
               0;
    };

    // The bits that pad a row to whole bytes mean nothing, so their columns stay clear.
    std::ranges::fill(canvas.bytes, 0);
    for (int32_t y = 0; y < canvas.height; y++) {
        for (int32_t x = 0; x < static_cast<int32_t>(shape.width); x++) {
            const bool keeps_screen = mask_bit(x, y);
            const bool inverts = mask_bit(x, y + canvas.height);

            if (!keeps_screen) {
                canvas.set(x, y, inverts ? WHITE : BLACK);
            } else if (inverts) {
                canvas.set(x, y, BLACK);
                draw_halo(canvas, x, y);
            }
        }
    }
}

uint32_t unmask(uint32_t pixel)
{
    if ((pixel & ALPHA) != ALPHA)
        return pixel | ALPHA;
    return pixel == ALPHA ? CLEAR : DARK_GREY;
}

void cursor_color_to_bgra(const CursorShape &shape, const Canvas &canvas)
{
    for (int32_t y = 0; y < canvas.height; y++) {
        const std::span<const uint8_t> row = shape.bytes.subspan(static_cast<size_t>(y) * shape.pitch);
        for (int32_t x = 0; x < canvas.width; x++) {
            const uint32_t pixel = load_pixel(row, static_cast<size_t>(x) * PIXEL_SIZE);
            canvas.set(x, y, shape.type == CursorShapeType::MaskedColor ? unmask(pixel) : pixel);
        }
    }
}

// Comparing the image with itself, one pixel on, compares every pixel with its neighbour.
bool is_blank(std::span<const uint8_t> image)
{
    return image.empty() || std::ranges::equal(image.subspan(PIXEL_SIZE), image.first(image.size() - PIXEL_SIZE));
}

} // namespace

std::optional<CursorImage> cursor_shape_to_bgra(const CursorShape &shape, std::span<uint8_t> pixels)
{
    const bool monochrome = shape.type == CursorShapeType::Monochrome;
    const size_t width = monochrome ? (size_t{shape.width} + 7) / 8 * 8 : shape.width;
    const size_t height = monochrome ? shape.height / 2 : shape.height;
    const size_t row_size = monochrome ? width / 8 : width * PIXEL_SIZE;
    const size_t size = width * height * PIXEL_SIZE;

    if (std::max(width, height) > std::numeric_limits<uint16_t>::max() || size > pixels.size())
        return std::nullopt;
    if (shape.pitch < row_size || size_t{shape.pitch} * shape.height > shape.bytes.size())
        return std::nullopt;

    const Canvas canvas{pixels.first(size), static_cast<int32_t>(width), static_cast<int32_t>(height)};
    if (monochrome)
        cursor_mono_to_bgra(shape, canvas);
    else
        cursor_color_to_bgra(shape, canvas);

    return CursorImage{static_cast<uint16_t>(width), static_cast<uint16_t>(height), static_cast<uint32_t>(size),
                       is_blank(canvas.bytes)};
}
