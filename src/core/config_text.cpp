// The text form of settings, as links, the command line, the registry and config.txt carry it.
#include "core/config_store.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr std::string_view BLANKS = " \t\v\f";
constexpr std::string_view ENTRY_SEPARATORS = "\r&:;";
constexpr size_t MAX_VALUE_LENGTH = 511;

// One entry per line, without blanks and comments.
std::string normalise(std::string_view text)
{
    std::string lines;
    lines.reserve(text.size());
    bool comment = false;
    for (char c : text.substr(0, text.find('\0'))) {
        comment = c == '#' || (comment && c != '\n');
        if (!comment && BLANKS.find(c) == BLANKS.npos)
            lines += ENTRY_SEPARATORS.find(c) == ENTRY_SEPARATORS.npos ? c : '\n';
    }
    return lines;
}

// Takes the next piece off `rest`; a run of separators counts as one.
std::string_view next_piece(std::string_view &rest, char separator)
{
    rest.remove_prefix(std::min(rest.find_first_not_of(separator), rest.size()));
    const std::string_view piece = rest.substr(0, rest.find(separator));
    rest.remove_prefix(piece.size());
    return piece;
}

ConfigItem *config_find_item(ConfigStore &store, std::string_view name, ConfigLayer layer)
{
    uint8_t stream = 0;
    if (name.size() >= 3 && name[name.size() - 2] == '_' && name.back() >= '0' && name.back() <= '9') {
        stream = static_cast<uint8_t>(name.back() - '0');
        name.remove_suffix(2);
    }
    const std::optional<ConfigKey> key = ConfigKey::find(name);
    if (!key || stream >= key->setting().streams() || (layer == ConfigLayer::Link && key->setting().link_refused()))
        return nullptr;
    return &store.item(*key, stream);
}

std::optional<int32_t> leading_number(const char *value)
{
    char *end = nullptr;
    const long long number = strtoll(value, &end, 10);
    if (end == value)
        return std::nullopt;
    return static_cast<int32_t>(std::clamp<long long>(number, INT32_MIN, INT32_MAX));
}

// A value outside the limits unsets the cell, while one that is no number at all leaves it alone.
void apply_value(const ConfigItem &item, ConfigCell &cell, const Secret &value)
{
    const std::string_view text = value.view();
    std::optional<int32_t> number = leading_number(value.c_str());
    switch (item.setting->type) {
    case ConfigType::Int:
        if (text == "true" || text == "false")
            number = text == "true";
        if (number)
            cell = item.accepts(*number) ? ConfigCell{true, *number, {}} : ConfigCell{};
        break;
    case ConfigType::Bool:
        cell = {true, number ? *number != 0 : TSQ_Strcasecmp(value.c_str(), "false") != 0, {}};
        break;
    default:
        cell = text.size() <= MAX_VALUE_LENGTH && item.accepts(text) ? ConfigCell{true, 0, value} : ConfigCell{};
    }
}

} // namespace

bool config_parse_text(std::string_view text, ConfigLayer layer)
{
    ConfigStore *store = config_store();
    if (!store || !config_layer_writable(layer))
        return false;

    const Secret lines = normalise(text);
    bool any_set = false;
    std::lock_guard guard{store->lock};
    for (std::string_view rest = lines.view(); !rest.empty();) {
        std::string_view entry = next_piece(rest, '\n');
        ConfigItem *item = config_find_item(*store, next_piece(entry, '='), layer);
        const Secret value = next_piece(entry, '=');
        if (!item || value.empty())
            continue;
        apply_value(*item, item->cell(layer), value);
        any_set |= item->cell(layer).set;
    }
    return any_set;
}

void config_apply_link(std::string_view text)
{
    for (std::string_view scheme : {"morvek://", "morvek:"}) {
        if (const size_t start = find_nocase(text, scheme); start != text.npos) {
            text.remove_prefix(start + scheme.size());
            break;
        }
    }
    config_parse_text(text, ConfigLayer::Link);
}
