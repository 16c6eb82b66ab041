// The product's colours, fonts and sizes, and scopes that undo what they push onto Dear ImGui's stacks.
// Everything that is not a constant needs a frame (current.h).
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>

constexpr ImU32 rgb(uint32_t color, uint32_t alpha = 255)
{
    return IM_COL32(color >> 16 & 0xFF, color >> 8 & 0xFF, color & 0xFF, alpha);
}

constexpr ImU32 with_alpha(ImU32 color, uint32_t alpha)
{
    return (color & ~IM_COL32_A_MASK) | alpha << IM_COL32_A_SHIFT;
}

constexpr ImU32 COLOR_NONE = 0;

// Surfaces, from dark to light.
constexpr ImU32 COLOR_BLACK = rgb(0x18181A);
constexpr ImU32 COLOR_WELL = rgb(0x212224);
constexpr ImU32 COLOR_PAGE = rgb(0x29292A);
constexpr ImU32 COLOR_PANEL = rgb(0x2B2B2E);
constexpr ImU32 COLOR_RULE = rgb(0x38383A);

// Text, from bright to faint.
constexpr ImU32 COLOR_TEXT = rgb(0xF9FAFC);
constexpr ImU32 COLOR_TEXT_SOFT = rgb(0xD7D7DA);
constexpr ImU32 COLOR_TEXT_DIM = rgb(0xB4B4B7);
constexpr ImU32 COLOR_TEXT_FAINT = rgb(0x7D7D7E);

constexpr ImU32 COLOR_ACCENT = rgb(0x25ABFF);
constexpr ImU32 COLOR_ACCENT_HOVERED = rgb(0x4DBAFF);
constexpr ImU32 COLOR_ACCENT_PRESSED = rgb(0x208DD0);
constexpr ImU32 COLOR_RED = rgb(0xEE3D31);
constexpr ImU32 COLOR_AMBER = rgb(0xFFAE11);
constexpr ImU32 COLOR_AMBER_DARK = rgb(0x453004);
constexpr ImU32 COLOR_YELLOW = rgb(0xFAED97);

// Notices and badges, and what is written on them.
constexpr ImU32 COLOR_WARNING = COLOR_YELLOW;
constexpr ImU32 COLOR_ON_WARNING = rgb(0x9B8B13);
constexpr ImU32 COLOR_ERROR = rgb(0xFACAC6);
constexpr ImU32 COLOR_ON_ERROR = rgb(0xC33128);

// Laid over whatever is beneath.
constexpr ImU32 COLOR_HIGHLIGHT = with_alpha(COLOR_TEXT, 38);
constexpr ImU32 COLOR_SHADE = with_alpha(COLOR_BLACK, 166);
constexpr ImU32 COLOR_DEEP_SHADE = with_alpha(COLOR_BLACK, 217);

// Each with its size at scale 1.
enum class Font : uint8_t {
    Icon8,
    Icon12,
    Icon16,
    Icon20,
    Icon24,
    Icon32,
    Regular14,
    Regular16,
    Regular20, // What a frame starts with.
    Regular24,
    Regular28,
    Bold16,
    Bold20,
    Bold24,
    Light68,
    Menu18, // Has the icons too.
    Mono16,
    Count,
};

using FontTable = std::array<ImFont *, static_cast<size_t>(Font::Count)>;

// Adds the fonts to the atlas of the current Dear ImGui context.
void ui_font_atlas_build(FontTable &fonts, float scale);

// Gives the current Dear ImGui context the style that every frame starts with: no padding and no spacing at all.
void ui_theme_apply();

ImFont *ui_font(Font font);
float ui_scale();

// A length at scale 1 as whole pixels of this window. The kit's functions take pixels.
float px(float length);
ImVec2 px(float x, float y);

// The window is too narrow for the wide layout.
bool ui_compact();

// Pushes that last to the end of the scope:
//     Style style;
//     style.font(Font::Bold20).color(ImGuiCol_Text, COLOR_RED).var(ImGuiStyleVar_ItemSpacing, px(0, 10));
// One that is made inside a window, a child frame or a popup must end before that does.
class Style {
public:
    Style() = default;
    explicit Style(Font face) { font(face); }
    Style(const Style &) = delete;
    Style &operator=(const Style &) = delete;
    ~Style() { undo(); }

    Style &font(Font face);
    Style &color(ImGuiCol index, ImU32 value);
    Style &var(ImGuiStyleVar index, float value);
    Style &var(ImGuiStyleVar index, ImVec2 value);
    Style &id(int32_t value);
    Style &id(const char *value);
    Style &no_navigation(bool excluded = true); // Keyboard and controller pass over the items.

    void undo();

private:
    int fonts_ = 0;
    int colors_ = 0;
    int vars_ = 0;
    int ids_ = 0;
    int flags_ = 0;
};
