// The text form of gamepad maps. A line is "045e,028e a:b01 lxl:v00- du:h09u ...": the model, then a token per input.
#include "client/gamepad_map.h"
#include "tesqua/controller.h"
#include "tesqua/file.h"
#include "tesqua/text.h"

#include <algorithm>
#include <charconv>
#include <span>
#include <vector>

namespace {

constexpr const char *FILE_NAME = "gpmap.txt";
constexpr std::string_view HAT_DIRECTIONS = "urdl";

// The text numbers the two extra buttons ahead of the d-pad.
constexpr uint32_t BUTTONS_IN_TEXT_ORDER[] = {
    TSQ_PAD_EXTRA_1, TSQ_PAD_EXTRA_2, TSQ_PAD_UP, TSQ_PAD_RIGHT, TSQ_PAD_DOWN, TSQ_PAD_LEFT,
};
constexpr uint32_t FIRST_REORDERED_BUTTON = TSQ_PAD_UP;

uint32_t gpmap_button_from_text(uint32_t number)
{
    const uint32_t place = number - FIRST_REORDERED_BUTTON;
    return place < std::size(BUTTONS_IN_TEXT_ORDER) ? BUTTONS_IN_TEXT_ORDER[place] : number;
}

uint32_t gpmap_button_to_text(uint32_t button)
{
    const auto *found = std::ranges::find(BUTTONS_IN_TEXT_ORDER, button);
    if (found == std::end(BUTTONS_IN_TEXT_ORDER))
        return button;
    return FIRST_REORDERED_BUTTON + static_cast<uint32_t>(found - BUTTONS_IN_TEXT_ORDER);
}

// Runs of separators count as one.
std::vector<std::string_view> split(std::string_view text, std::string_view separators)
{
    std::vector<std::string_view> fields;
    for (size_t end = 0, start; (start = text.find_first_not_of(separators, end)) != text.npos;) {
        end = text.find_first_of(separators, start);
        fields.push_back(text.substr(start, end - start));
    }
    return fields;
}

std::optional<uint16_t> parse_hex(std::string_view text)
{
    uint16_t value = 0;
    const char *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, 16);
    return error == std::errc{} && stop == end ? std::optional{value} : std::nullopt;
}

// What follows the colon: a kind letter, two digits and perhaps a suffix.
std::optional<GamepadMapEntry> gpmap_entry_parse(std::string_view text)
{
    if (text.size() < 3)
        return std::nullopt;
    const auto index = parse_hex(text.substr(1, 2));
    const char suffix = text.size() > 3 ? text[3] : '_';

    // The platform reports every hat as the d-pad's buttons.
    const size_t direction = HAT_DIRECTIONS.find(suffix);
    if (text[0] == 'h' && direction != HAT_DIRECTIONS.npos)
        return GamepadMapEntry{GamepadEntryKind::Button, TSQ_PAD_UP + static_cast<uint32_t>(direction), 0};
    if (!index)
        return std::nullopt;
    if (text[0] == 'b')
        return GamepadMapEntry{GamepadEntryKind::Button, gpmap_button_from_text(*index), 0};
    if (text[0] == 'v')
        return GamepadMapEntry{GamepadEntryKind::Value, *index, (suffix == '+') - (suffix == '-')};
    return GamepadMapEntry{};
}

std::string gpmap_entry_to_string(const GamepadMapEntry &entry)
{
    const auto index = static_cast<uint8_t>(entry.index);
    const auto hat = static_cast<size_t>(entry.direction - 1);
    switch (entry.kind) {
    case GamepadEntryKind::Button:
        return format_text("b%02x", gpmap_button_to_text(index));
    case GamepadEntryKind::Value:
        return format_text("v%02x%c", index, entry.direction == 1 ? '+' : entry.direction == -1 ? '-' : '_');
    case GamepadEntryKind::Hat:
        return format_text("h%02x%c", index, hat < HAT_DIRECTIONS.size() ? HAT_DIRECTIONS[hat] : '_');
    default:
        return format_text("_%02x", index);
    }
}

void load_line(GamepadMapTable &table, std::string_view line)
{
    const std::vector<std::string_view> fields = split(line, ", ");
    if (fields.size() < 2)
        return;
    const uint16_t vendor_id = parse_hex(fields[0]).value_or(0);
    const uint16_t product_id = parse_hex(fields[1]).value_or(0);
    if (vendor_id == 0 || product_id == 0)
        return;

    GamepadMap map = default_gamepad_map;
    for (const std::string_view token : std::span{fields}.subspan(2)) {
        const size_t colon = token.find(':');
        if (colon == token.npos)
            continue;
        const auto input = gpmap_input_index(token.substr(0, colon));
        const auto entry = gpmap_entry_parse(token.substr(colon + 1));
        if (input && entry)
            map[*input] = *entry;
    }
    gpmap_set(table, vendor_id, product_id, map);
}

} // namespace

void gpmap_load(GamepadMapTable &table, std::string_view text)
{
    for (const std::string_view line : split(text, "\r\n"))
        load_line(table, line);
}

std::string gpmap_to_string(uint16_t vendor_id, uint16_t product_id, const GamepadMap &map)
{
    std::string line = format_text("%04x,%04x ", vendor_id, product_id);
    for (uint32_t input = 0; input < PAD_INPUT_COUNT; input++)
        line += format_text("%s:%s ", gpmap_input_name(input), gpmap_entry_to_string(map[input]).c_str());
    return line;
}

bool gpmap_save(GamepadMapTable &table, const char *data_folder)
{
    const std::string path = join_path(data_folder, FILE_NAME);
    std::lock_guard guard{table.lock};
    if (table.maps.empty())
        return !TSQ_FileExists(path.c_str()) || TSQ_DeleteFile(path.c_str());

    std::string text;
    for (const auto &[model, map] : table.maps)
        text += gpmap_to_string(static_cast<uint16_t>(model >> 16), static_cast<uint16_t>(model), map) + '\n';
    return TSQ_WriteTextFile(path.c_str(), "%s", text.c_str());
}
