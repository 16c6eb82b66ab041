#include "core/config.h"

#include "core/config_store.h"

#include <memory>
#include <span>

namespace {

std::unique_ptr<ConfigStore> store;

template <typename... Arguments>
bool refuse(const char *format, Arguments... arguments)
{
    TSQ_Log(CONFIG_LOG_TAG, "%s", format_text(format, arguments...).c_str());
    return false;
}

bool exists_for_reading()
{
    return store || refuse("%s", "Attempted to access the config before it was created");
}

bool exists_for_writing(ConfigKey key)
{
    return store || refuse("Attempted to access the config in a bad state (key '%s')", key.setting().key);
}

bool usable(ConfigLayer layer, ConfigKey key, uint8_t stream, ConfigType type)
{
    const Setting &setting = key.setting();
    if (layer > ConfigLayer::Effective)
        return refuse("A bad config layer '%u' was provided", layer);
    if (stream >= CONFIG_STREAMS)
        return refuse("A bad stream value '%u' was provided.", stream);
    if (type != ConfigType::Any && type != setting.type)
        return refuse("A bad type '%u' was used for key '%s'.", type, setting.key);
    if (stream >= setting.streams())
        return refuse("A bad stream value '%u' was provided for key '%s'.", stream, setting.key);
    if (layer == ConfigLayer::Link && setting.link_layer_refused())
        return refuse("A bad config layer '%u' was provided for key '%s'.", layer, setting.key);
    return true;
}

ConfigCell read_cell(ConfigLayer layer, ConfigKey key, uint8_t stream, ConfigType type)
{
    if (!exists_for_reading() || !usable(layer, key, stream, type))
        return {};
    std::shared_lock guard{store->lock};
    return store->item(key, stream).cell(layer);
}

bool writable(ConfigLayer layer, ConfigKey key, uint8_t stream, ConfigType type)
{
    return exists_for_writing(key) && usable(layer, key, stream, type) && config_layer_writable(layer);
}

bool write_cell(ConfigLayer layer, ConfigKey key, uint8_t stream, ConfigType type, const ConfigCell &value)
{
    if (!writable(layer, key, stream, type))
        return false;
    std::lock_guard guard{store->lock};
    ConfigItem &item = store->item(key, stream);
    if (type == ConfigType::String ? !item.accepts(value.text.view()) : !item.accepts(value.number))
        return false;

    // config.json holds only what the user changed, so that a new default reaches everyone else.
    const ConfigCell &built_in = item.cell(ConfigLayer::BuiltIn);
    const bool is_default = value.number == built_in.number && value.text == built_in.text;
    item.cell(layer) = layer == ConfigLayer::User && is_default ? ConfigCell{} : value;
    return true;
}

bool config_check_charset(std::string_view text, std::string_view characters, bool is_whitelist)
{
    const size_t offender = is_whitelist ? text.find_first_not_of(characters) : text.find_first_of(characters);
    return characters.empty() || offender == std::string_view::npos;
}

} // namespace

ConfigLayer ConfigItem::source() const
{
    size_t layer = cells.size() - 1;
    while (layer > 0 && !cells[layer].set)
        layer--;
    return static_cast<ConfigLayer>(layer);
}

ConfigCell &ConfigItem::cell(ConfigLayer layer)
{
    return cells[static_cast<size_t>(layer == ConfigLayer::Effective ? source() : layer)];
}

bool ConfigItem::accepts(int32_t number) const
{
    return number >= setting->min && number <= setting->max && number >= policy.min && number <= policy.max;
}

bool ConfigItem::accepts(std::string_view text) const
{
    return !text.empty() && config_check_charset(text, setting->allowed, true) &&
           config_check_charset(text, policy.characters, policy.is_whitelist);
}

ConfigStore *config_store()
{
    return store.get();
}

void config_create()
{
    store = std::make_unique<ConfigStore>();
    for (const Setting &setting : config_templates) {
        for (ConfigItem &item : store->items[ConfigKey::of(setting).index()]) {
            item.setting = &setting;
            item.cell(ConfigLayer::BuiltIn) = {true, setting.number, setting.text};
        }
    }
}

int32_t config_get_int(ConfigLayer layer, IntKey key, uint8_t stream)
{
    return read_cell(layer, key, stream, ConfigType::Int).number;
}

bool config_get_bool(ConfigLayer, BoolKey key, uint8_t stream)
{
    return read_cell(ConfigLayer::Effective, key, stream, ConfigType::Bool).number != 0;
}

std::string config_get_string(ConfigLayer layer, StringKey key, uint8_t stream)
{
    return std::string{read_cell(layer, key, stream, ConfigType::String).text.view()};
}

bool config_set_int(ConfigLayer layer, IntKey key, uint8_t stream, int32_t value)
{
    return write_cell(layer, key, stream, ConfigType::Int, {true, value, {}});
}

bool config_set_bool(ConfigLayer layer, BoolKey key, uint8_t stream, bool value)
{
    return write_cell(layer, key, stream, ConfigType::Bool, {true, value, {}});
}

bool config_set_string(ConfigLayer layer, StringKey key, uint8_t stream, std::string_view text)
{
    if (text.empty())
        return config_unset(layer, key, stream);
    return write_cell(layer, key, stream, ConfigType::String, {true, 0, text});
}

bool config_unset(ConfigLayer layer, ConfigKey key, uint8_t stream)
{
    if (!writable(layer, key, stream, ConfigType::Any) || layer == ConfigLayer::BackendDefault)
        return false;
    std::lock_guard guard{store->lock};
    store->item(key, stream).cell(layer) = {};
    return true;
}

void config_unset_all_layers(ConfigKey key)
{
    if (!exists_for_writing(key))
        return;
    std::lock_guard guard{store->lock};
    for (ConfigCell &cell : std::span{store->item(key, 0).cells}.subspan(static_cast<size_t>(ConfigLayer::User)))
        cell = {};
}

void config_clear_layer(ConfigStore &cleared, ConfigLayer layer)
{
    for (auto &streams : cleared.items)
        for (ConfigItem &item : streams)
            item.cell(layer) = {};
}
