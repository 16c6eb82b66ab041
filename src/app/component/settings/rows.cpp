#include "app/component/settings/rows.h"

#include "core/config.h"

#include <charconv>

namespace {

constexpr int32_t FEWEST_MINUTES = 5;
constexpr int32_t LOWEST_PORT = 1025;
constexpr int32_t HIGHEST_PORT = 65534;

struct NewValue {
    int32_t number = 0;
    std::string text;
};

bool is_bool(const SettingRow &row)
{
    return row.key->setting().type == ConfigType::Bool;
}

int32_t current_number(const SettingRow &row)
{
    if (row.shown)
        return *row.shown;
    if (row.kind == ROW_RESOLUTION)
        return pack_resolution(config_get_int(ConfigLayer::Effective, "server_resolution_x"),
                               config_get_int(ConfigLayer::Effective, "server_resolution_y"));
    return is_bool(row) ? config_get_bool(ConfigLayer::Effective, *row.key)
                        : config_get_int(ConfigLayer::Effective, *row.key);
}

std::string current_text(const SettingRow &row)
{
    return config_get_string(ConfigLayer::Effective, *row.key);
}

// Shows the last choice that matches, or else the first.
std::optional<NewValue> choice_control(const SettingsPage &page, const SettingRow &row, auto matches)
{
    size_t shown = 0;
    for (size_t i = 0; i < row.choices.size(); i++)
        if (matches(row.choices[i]))
            shown = i;
    const std::optional<size_t> chosen = settings_combo(row.choices, shown, page.control_width());
    if (!chosen)
        return std::nullopt;
    return NewValue{static_cast<int32_t>(row.choices[*chosen].value), row.choices[*chosen].text};
}

// What is not a number in the range counts as 0.
std::optional<NewValue> number_control(const SettingsPage &page, const SettingRow &row, int32_t min, int32_t max)
{
    const std::optional<std::string> text =
        settings_text_field(page, row.label, std::to_string(current_number(row)), "", ImGuiInputTextFlags_CharsDecimal);
    if (!text)
        return std::nullopt;
    int32_t number = 0;
    std::from_chars(text->data(), text->data() + text->size(), number);
    return NewValue{.number = number >= min && number <= max ? number : 0};
}

std::optional<NewValue> control(const SettingsPage &page, const SettingRow &row)
{
    switch (row.kind) {
    case ROW_INT_CHOICE:
    case ROW_RESOLUTION: {
        const auto current = static_cast<uint32_t>(current_number(row));
        return choice_control(page, row, [&](const SettingChoice &choice) { return choice.value == current; });
    }
    case ROW_TEXT_CHOICE: {
        const std::string current = current_text(row);
        return choice_control(page, row, [&](const SettingChoice &choice) { return choice.text == current; });
    }
    case ROW_INT_INPUT:
        return number_control(page, row, FEWEST_MINUTES, INT32_MAX);
    case ROW_PORT_INPUT:
        return number_control(page, row, LOWEST_PORT, HIGHEST_PORT);
    case ROW_TEXT_INPUT:
        if (auto text =
                settings_text_field(page, row.label, current_text(row), row.hint, ImGuiInputTextFlags_CharsNoBlank))
            return NewValue{.text = *text};
        break;
    case ROW_DOWNLOAD:
        if (settings_download_button(page))
            return NewValue{};
        break;
    }
    return std::nullopt;
}

std::optional<NewValue> setting_row(const SettingsPage &page, const SettingRow &row)
{
    const RowLayout layout{page, row.label, row.description};
    std::optional<NewValue> value;
    if (row.disabled)
        settings_disabled_field(page, row.disabled);
    else
        value = control(page, row);
    if (row.note)
        row.note(page);
    return value;
}

void store(SettingsState &state, const SettingRow &row, const NewValue &value)
{
    constexpr ConfigLayer USER = ConfigLayer::User;
    if (row.chosen)
        row.chosen(state, current_number(row), value.number);

    if (row.kind == ROW_RESOLUTION) {
        config_set_int(USER, "server_resolution_x", 0, resolution_width(value.number));
        config_set_int(USER, "server_resolution_y", 0, resolution_height(value.number));
    } else if (row.kind == ROW_TEXT_CHOICE || row.kind == ROW_TEXT_INPUT) {
        config_set_string(USER, *row.key, 0, value.text);
    } else if (row.key && is_bool(row)) {
        config_set_bool(USER, *row.key, 0, value.number != 0);
    } else if (row.key) {
        config_set_int(USER, *row.key, 0, value.number);
    }
}

} // namespace

void settings_rows(const SettingsPage &page, std::span<const SettingRow> rows)
{
    bool changed = false;
    for (SettingRow row : rows) {
        if (row.adapt)
            row.adapt(row, page);
        const std::optional<NewValue> value = row.hidden ? std::nullopt : setting_row(page, row);
        if (!value)
            continue;
        if (!changed)
            store(page.state, row, *value);
        changed = true;
        page.state.restart_needed |= row.restart;
    }
    if (changed)
        page.context.request(UI_CB_SETTINGS_SAVE);
}
