#include "embedded/fonts.h"

#include "app/component/kit/icons.h"
#include "app/component/kit/theme.h"

#include <cmath>
#include <string_view>

namespace {

struct FontRow {
    const std::span<const uint8_t> &file;
    float size;
};

// By Font.
constexpr FontRow FONT_ROWS[] = {
    {FONT_ICONS, 8},    {FONT_ICONS, 12},   {FONT_ICONS, 16},   {FONT_ICONS, 20},   {FONT_ICONS, 24},
    {FONT_ICONS, 32},   {FONT_REGULAR, 14}, {FONT_REGULAR, 16}, {FONT_REGULAR, 20}, {FONT_REGULAR, 24},
    {FONT_REGULAR, 28}, {FONT_BOLD, 16},    {FONT_BOLD, 20},    {FONT_BOLD, 24},    {FONT_LIGHT, 68},
    {FONT_REGULAR, 18}, {FONT_MONO, 16},
};
static_assert(std::size(FONT_ROWS) == std::tuple_size_v<FontTable>);

// Dear ImGui's glyph ranges: a first and a last code point for each icon, then a zero. An icon is three bytes of UTF-8.
constexpr auto ICON_RANGES = [] {
    constexpr std::string_view icons = ALL_ICONS;
    std::array<ImWchar, icons.size() / 3 * 2 + 1> ranges{};
    for (size_t i = 0; i < icons.size() / 3; i++) {
        std::string_view bytes = icons.substr(i * 3, 3);
        ranges[i * 2] = ranges[i * 2 + 1] =
            static_cast<ImWchar>((bytes[0] & 0x0F) << 12 | (bytes[1] & 0x3F) << 6 | (bytes[2] & 0x3F));
    }
    return ranges;
}();

ImFont *add_font(std::span<const uint8_t> file, float size, ImFontConfig config)
{
    // Dear ImGui only reads the file. Icons lie on whole pixels, and so need no oversampling.
    config.FontDataOwnedByAtlas = false;
    config.PixelSnapH = config.GlyphRanges != nullptr;
    config.OversampleH = config.PixelSnapH ? 1 : 2;
    return ImGui::GetIO().Fonts->AddFontFromMemoryTTF(const_cast<uint8_t *>(file.data()), static_cast<int>(file.size()),
                                                      size, &config);
}

} // namespace

void ui_font_atlas_build(FontTable &fonts, float scale)
{
    // An icon fills its line exactly, but Dear ImGui rounds the ascent up by a pixel.
    ImFontConfig icons;
    icons.GlyphRanges = ICON_RANGES.data();
    icons.GlyphOffset.y = -1;

    ImFontConfig merged_icons = icons;
    merged_icons.MergeMode = true;
    merged_icons.GlyphOffset.y = std::round(4 * scale);
    merged_icons.GlyphMinAdvanceX = std::round(24 * scale);

    for (size_t i = 0; i < fonts.size(); i++) {
        const FontRow &row = FONT_ROWS[i];
        float size = std::round(row.size * scale);
        fonts[i] = add_font(row.file, size, &row.file == &FONT_ICONS ? icons : ImFontConfig{});
        if (static_cast<Font>(i) == Font::Menu18)
            add_font(FONT_ICONS, size, merged_icons);
    }
    ImGui::GetIO().FontDefault = fonts[static_cast<size_t>(Font::Regular20)];
}
