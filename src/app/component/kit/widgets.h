// The widgets that give the product its look. Labels are shown as they are, so they may come from outside. A label
// also names its widget: where labels can repeat, give each row a Style::id.
#pragma once

#include "app/component/kit/icons.h"
#include "app/component/kit/layout.h"
#include "tesqua/memory.h"
#include "tesqua/text.h"

#include <span>
#include <string>
#include <string_view>

// Buttons. Each is true when clicked.

struct ButtonLook {
    Font font = Font::Bold20;
    ImU32 text = COLOR_TEXT;
    ImU32 text_hovered = text;
    ImU32 fill = COLOR_NONE;
    ImU32 hovered = fill;
    ImU32 pressed = hovered;
    ImU32 border = COLOR_NONE;
    ImVec2 padding;
    float rounding = 0;
};

// A length of 0 in `size` fits the label.
bool ui_custom_button(std::string_view label, const ButtonLook &look, ImVec2 size = {});

enum class ButtonStyle {
    Outline,
    Primary,
    Secondary,
    Warning,
};

bool ui_button(std::string_view label, ButtonStyle style, float width = 0, bool disabled = false);

// A link, in the current font. A dimmed one cannot be clicked.
bool ui_text_button(std::string_view label, ImVec2 padding = {}, bool dimmed = false);

bool ui_icon_link(const char *icon, ImU32 color, ImU32 hovered, bool large = false);

// True when the value changed.
bool ui_toggle(std::string_view label, bool &value, bool read_only = false);

// Shown while the last item is hovered; in the compact layout only with `always`. Below the mouse, or with its
// top left corner at `at` when that is given, moved left as far as it must to stay in the window.
void ui_tooltip(std::string_view text, bool always = false, ImVec2 at = {});

// Text fields.

struct InputOptions {
    const char *label = ""; // Above the field.
    const char *placeholder = "";
    float width = 0; // 0 reaches to the window's right padding.
    ImGuiInputTextFlags flags = 0;
    float multiline_height = 0; // When not 0, the field is this high and Ctrl+Enter begins a new line in it.
    bool focus = false;         // Takes the keyboard in this frame.
    bool translucent = false;
    bool keeps_focus = false; // After Enter, with the text selected for another try.
};

// True when Enter was pressed in the field. Afterwards the field and its label count as the last item.
bool ui_input_text(const char *id, std::span<char> buffer, const InputOptions &options);

// Ends the editing of any field, and erases the copies that Dear ImGui keeps of its text.
void ui_input_text_wipe();

// Popup menus, which are opened with ImGui::OpenPopup(id).

struct MenuItem {
    std::string label;
    int32_t value = 0; // 0 makes the row a heading.
    Font font = Font::Regular20;
    ImU32 color = COLOR_TEXT;
    const char *icon = nullptr;
    ImTextureID image = nullptr;
    bool closes = true;
};

struct MenuPlace {
    float width;
    ImVec2 offset; // Of the menu's corner from the cursor.
    ImVec2 pivot;  // Which corner that is: {0, 0} top left, {0, 1} bottom left.
    float spacing = px(3);
    float padding = px(5);
};

// The value of the row that was clicked, or 0. The menu is kept inside the window, and scrolls if it is too long.
int32_t ui_popup_menu(const char *id, const MenuPlace &place, std::span<const MenuItem> items);
