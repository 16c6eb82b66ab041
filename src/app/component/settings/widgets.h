// What the sections of the settings page are built from.
#pragma once

#include "app/component/kit/widgets.h"
#include "app/component/settings/settings.h"

#include <span>

// One frame of the page.
struct SettingsPage {
    UiState &ui;
    SettingsState &state;
    const UiContext &context;
    float width; // Of the section. A row gives half of it to its control.

    float control_width() const;
};

// A row's label and description, at the left. What is drawn until the end of its scope is its control.
class RowLayout {
public:
    RowLayout(const SettingsPage &page, const char *label, const char *description);
    RowLayout(const RowLayout &) = delete;
    RowLayout &operator=(const RowLayout &) = delete;
    ~RowLayout();

private:
    Style style_;
};

// The entry that was chosen in this frame, also if it is the one shown.
std::optional<size_t> settings_combo(std::span<const SettingChoice> choices, size_t shown, float width);

// Shows `current`. Gives the new text in the frame in which the field is left after an edit.
std::optional<std::string> settings_text_field(const SettingsPage &page, const char *row_label,
                                               std::string_view current, const char *hint, ImGuiInputTextFlags flags);

// Stands in for a control, and says why.
void settings_disabled_field(const SettingsPage &page, const char *reason);

bool settings_download_button(const SettingsPage &page);

// Small text with links in it. A piece that does not fit its line begins the next.
class Sentence {
public:
    Sentence(const UiContext &context, float width);

    Sentence &text(std::string_view text, ImU32 color = COLOR_TEXT);
    Sentence &link(std::string_view label, std::string_view url);

    // True when clicked.
    bool button(std::string_view label);

private:
    void place(std::string_view piece);

    const UiContext &context_;
    float width_;
    float used_ = 0;
};

void settings_section_header(const SettingsPage &page, const char *title);
void settings_video_note(const SettingsPage &page);
void settings_footer(const SettingsPage &page, bool controller_credit);

// The notes below a control.
void client_port_note(const SettingsPage &page);
void host_port_note(const SettingsPage &page);
void vdd_download_link(const SettingsPage &page);
void vusb_download_link(const SettingsPage &page);
void dualsense_driver_note(const SettingsPage &page);
void mic_driver_note(const SettingsPage &page);
void ds4_touchpad_note(const SettingsPage &page);
