#include "host/capture/cursor_shape.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Pixels = std::vector<uint32_t>;

struct Converted {
    std::optional<CursorImage> image;
    Pixels pixels;
};

// The buffer starts dirty, and nothing beyond `capacity` pixels may change.
Converted convert(const CursorShape &shape, size_t capacity = 1024)
{
    constexpr uint32_t DIRT = 0x12345678;
    Pixels buffer(capacity + 64, DIRT);
    const auto image = cursor_shape_to_bgra(shape, {reinterpret_cast<uint8_t *>(buffer.data()), capacity * 4});

    EXPECT_EQ(Pixels(buffer.begin() + capacity, buffer.end()), Pixels(64, DIRT));
    buffer.resize(image ? image->size / 4 : 0);
    return {image, buffer};
}

CursorShape color_shape(CursorShapeType type, uint32_t width, uint32_t height, const Pixels &rows)
{
    const auto size = static_cast<uint32_t>(rows.size() * 4);
    return {type, width, height, size / height, {reinterpret_cast<const uint8_t *>(rows.data()), size}};
}

TEST(CursorShape, MonochromeGetsAHaloWhereItInverts)
{
    // Seven wide, in rows of two bytes. Black and white in the top row, one inverting pixel below.
    const std::vector<uint8_t> masks{0b00111110, 0, 0b11111110, 0, 0b11111110, 0, 0b11111110, 0,
                                     0b01000000, 0, 0b00100000, 0, 0b00000000, 0, 0b00000000, 0};
    const Converted result = convert({CursorShapeType::Monochrome, 7, 8, 2, masks});
    ASSERT_TRUE(result.image);
    EXPECT_EQ(result.image->width, 8);
    EXPECT_EQ(result.image->height, 4);

    const std::map<uint32_t, char> signs{
        {0, ' '}, {0xFF000000, 'B'}, {0xFFFFFFFF, 'W'}, {0x60FFFFFF, 'o'}, {0x20FFFFFF, '.'}};
    std::string picture;
    for (uint32_t pixel : result.pixels)
        picture += signs.at(pixel);
    EXPECT_EQ(picture, "BWoo.   "
                       ".oBo.   "
                       ".ooo.   "
                       ".....   ");
}

TEST(CursorShape, ColourRowsLoseTheirPaddingAndMasksBecomeAlpha)
{
    const Pixels rows{0x00112233, 0xFF000000, 0xDEAD, 0xFF000001, 0x80445566, 0xDEAD};
    EXPECT_EQ(convert(color_shape(CursorShapeType::Color, 2, 2, rows)).pixels,
              (Pixels{0x00112233, 0xFF000000, 0xFF000001, 0x80445566}));
    EXPECT_EQ(convert(color_shape(CursorShapeType::MaskedColor, 2, 2, rows)).pixels,
              (Pixels{0xFF112233, 0, 0xE0606060, 0xFF445566}));
}

TEST(CursorShape, IsBlankOnlyWhenAllPixelsAreTheSame)
{
    EXPECT_TRUE(convert(color_shape(CursorShapeType::Color, 2, 2, {7, 7, 1, 7, 7, 2})).image->blank);
    EXPECT_FALSE(convert(color_shape(CursorShapeType::Color, 2, 2, {7, 7, 7, 8})).image->blank);
    EXPECT_TRUE(convert({}).image->blank);
}

TEST(CursorShape, RefusesWhatDoesNotFitOrIsNotThere)
{
    const std::vector<uint8_t> masks(4 * 64);
    EXPECT_TRUE(convert({CursorShapeType::Monochrome, 32, 64, 4, masks}, 1024).image);
    EXPECT_FALSE(convert({CursorShapeType::Monochrome, 32, 64, 4, masks}, 1023).image);
    EXPECT_FALSE(convert({CursorShapeType::Monochrome, 32, 66, 4, masks}, 2048).image);
    EXPECT_FALSE(convert({CursorShapeType::Color, 2, 2, 4, masks}).image);
}

} // namespace
