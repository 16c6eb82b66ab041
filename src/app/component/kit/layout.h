// Child frames, spacing and text. Text is shown as it is: it is never a format, and "##" means nothing in it.
#pragma once

#include "app/component/kit/theme.h"

#include <string>
#include <string_view>

struct ChildFrameLook {
    ImU32 color = COLOR_NONE;
    ImVec2 size; // 0 takes the rest of the window; a negative length leaves that much of it.
    ImVec2 padding;
    float rounding = 0;
    bool scrollable = false; // By wheel, scroll bar and right stick.
};

// Items go into the frame until the end of its scope.
class [[nodiscard]] ChildFrame {
public:
    ChildFrame(const ChildFrame &) = delete;
    ChildFrame &operator=(const ChildFrame &) = delete;
    ~ChildFrame() { ImGui::EndChild(); }

    bool visible() const { return visible_; }

private:
    friend ChildFrame ui_child_frame(const char *id, const ChildFrameLook &look);
    explicit ChildFrame(bool visible) : visible_{visible} {}

    bool visible_;
};

ChildFrame ui_child_frame(const char *id, const ChildFrameLook &look);

// Scrolls the current window as the controller's right stick asks.
void ui_controller_scroll();

// Leaves a gap below the last item.
void ui_space(float height);

// Moves the cursor so that an item of this width is centred in the window, or ends at its right padding.
void ui_align_center(float width);
void ui_align_right(float width);

// A horizontal line, as an item.
void ui_rule(float width, float thickness);

// A `wrap_width` of 0 does not wrap.
ImVec2 ui_text_size(std::string_view text, Font font, float wrap_width = 0);

void ui_text(std::string_view text, Font font = Font::Regular20, ImU32 color = COLOR_TEXT);

// A `width` of 0 wraps at the window's right padding.
void ui_text_wrapped(std::string_view text, Font font = Font::Regular20, ImU32 color = COLOR_TEXT, float width = 0);

// Each line is centred in the window; lines that are too long for it wrap.
void ui_text_centered(std::string_view text, Font font = Font::Regular20, ImU32 color = COLOR_TEXT);

// Draws at a screen position, without making an item.
void ui_draw_text(ImVec2 position, std::string_view text, Font font, ImU32 color);

// The text, or as much of it as fits with "..." behind it.
std::string ui_elide(std::string_view text, Font font, float width);
