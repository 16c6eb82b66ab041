// The rows that show and change one setting each. They are constant tables (tables.cpp), drawn by one loop.
#pragma once

#include "app/component/settings/widgets.h"

enum SettingRowKind {
    ROW_INT_CHOICE, // Also for a boolean.
    ROW_INT_INPUT,  // Minutes: 0, or at least 5.
    ROW_PORT_INPUT,
    ROW_TEXT_CHOICE,
    ROW_TEXT_INPUT,
    ROW_DOWNLOAD,
    ROW_RESOLUTION,
};

inline constexpr SettingChoice ON_OFF[] = {{"On", 1}, {"Off", 0}};

struct SettingRow {
    const char *label;
    std::optional<ConfigKey> key;
    const char *description;
    SettingRowKind kind = ROW_INT_CHOICE;
    std::span<const SettingChoice> choices = ON_OFF;
    bool restart = false;                             // A change takes effect only after one.
    void (*note)(const SettingsPage &page) = nullptr; // Below the control.

    // Fits a copy of the row to this computer, this account and the other settings, before each time it is drawn.
    void (*adapt)(SettingRow &row, const SettingsPage &page) = nullptr;

    // What else follows from choosing a number.
    void (*chosen)(SettingsState &state, int32_t before, int32_t after) = nullptr;

    // Only `adapt` sets these.
    bool hidden = false;
    const char *disabled = nullptr; // Why there is no control.
    const char *hint = "";
    std::optional<int32_t> shown; // In place of the setting's own value.
};

extern const std::span<const SettingRow> CLIENT_ROWS;
extern const std::span<const SettingRow> HOST_ROWS;
extern const std::span<const SettingRow> APPROVED_APPS_ROWS;
extern const std::span<const SettingRow> NETWORK_ROWS;
extern const std::span<const SettingRow> STAFF_ROWS;
extern const std::span<const SettingRow> EXPERIMENTAL_ROWS;

// Shows the effective values and writes to the user's layer, at most one setting in a frame. A change is saved.
void settings_rows(const SettingsPage &page, std::span<const SettingRow> rows);
