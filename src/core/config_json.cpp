// The JSON form of settings, as config.json and the backend's account reply carry it.
#include "core/config_store.h"

#include <cmath>
#include <cstring>

namespace {

constexpr size_t FLAT_TEXT_SIZE = 2048;
constexpr size_t FLAT_VALUE_SIZE = 256;

// None for a number that does not fit, which must not turn into some other value.
std::optional<int32_t> int32_member(const TSQ_JSON *object, const char *key)
{
    const std::optional<double> number = json_number(object, key);
    if (!number || *number < INT32_MIN || *number > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(std::lrint(*number));
}

std::optional<ConfigCell> cell_from_json(const ConfigItem &item, const TSQ_JSON *member, const char *field)
{
    if (item.setting->type == ConfigType::String) {
        const Secret text = json_string(member, field).value_or("");
        return item.accepts(text.view()) ? std::optional{ConfigCell{true, 0, text}} : std::nullopt;
    }

    std::optional<int32_t> number = json_bool(member, field);
    if (!number && item.setting->type == ConfigType::Int)
        number = int32_member(member, field);
    return number && item.accepts(*number) ? std::optional{ConfigCell{true, *number, {}}} : std::nullopt;
}

std::optional<ConfigPolicy> policy_from_json(ConfigType type, const TSQ_JSON *member)
{
    const std::optional<int32_t> min = int32_member(member, "minimum");
    const std::optional<int32_t> max = int32_member(member, "maximum");
    if (type == ConfigType::Int && (min || max))
        return ConfigPolicy{min.value_or(INT32_MIN), max.value_or(INT32_MAX), false, {}};

    const std::optional<bool> is_whitelist = json_bool(member, "is_whitelist");
    const std::optional<std::string> characters = json_string(member, "characters");
    if (type == ConfigType::String && is_whitelist && characters)
        return ConfigPolicy{.is_whitelist = *is_whitelist, .characters = *characters};
    return std::nullopt;
}

bool config_load_policy(ConfigStore &store, const TSQ_JSON *object)
{
    bool any_present = false;
    store.for_each([&](ConfigItem &item, const std::string &name) {
        if (const TSQ_JSON *member = TSQ_JSONObjectGetItem(object, name.c_str())) {
            const std::optional<ConfigPolicy> policy = policy_from_json(item.setting->type, member);
            item.policy = policy.value_or(ConfigPolicy{});
            any_present |= policy.has_value();
        }
    });
    return any_present;
}

std::string flat_form_text(const TSQ_JSON *object, bool keep_ws_host)
{
    std::string text;
    TSQ_HashIter iterator;
    for (const char *name; TSQ_JSONObjectGetNextKey(object, &iterator, &name);) {
        char value[FLAT_VALUE_SIZE];
        if ((keep_ws_host && strcmp(name, "ws_host") == 0) ||
            !json_copy_string(TSQ_JSONObjectGetItem(object, name), "value", value))
            continue;
        const std::string entry = format_text("%s=%s:", name, value);
        if (text.size() + entry.size() < FLAT_TEXT_SIZE)
            text += entry;
    }
    return text;
}

} // namespace

bool config_load_json_layer(ConfigStore &store, ConfigLayer layer, const TSQ_JSON *object, const char *field)
{
    bool any_set = false;
    store.for_each([&](ConfigItem &item, const std::string &name) {
        if (const TSQ_JSON *member = TSQ_JSONObjectGetItem(object, name.c_str())) {
            ConfigCell &cell = item.cell(layer);
            cell = cell_from_json(item, member, field).value_or(cell);
            any_set |= cell.set;
        }
    });
    return any_set;
}

bool config_apply_remote(const TSQ_JSON *remote, RemoteConfigOptions options)
{
    ConfigStore *store = config_store();
    if (!store)
        return false;

    // One hold from clearing to refilling, so that no reader sees the backend's rules lapse.
    std::lock_guard guard{store->lock};
    bool changed = options.clear;
    if (options.clear) {
        config_clear_layer(*store, ConfigLayer::Enforced);
        config_clear_layer(*store, ConfigLayer::BackendDefault);
        store->for_each([](ConfigItem &item, const std::string &) { item.policy = {}; });
    }
    if (options.policy_form) {
        changed |= config_load_json_layer(*store, ConfigLayer::Enforced, remote, "value");
        changed |= config_load_json_layer(*store, ConfigLayer::BackendDefault, remote, "default");
        changed |= config_load_policy(*store, remote);
    } else {
        changed |= config_parse_text(flat_form_text(remote, options.keep_ws_host), ConfigLayer::Enforced);
    }
    return changed;
}

Json config_layer_output_json()
{
    ConfigStore *store = config_store();
    if (!store) {
        TSQ_Log(CONFIG_LOG_TAG, "Attempted to access the config before it was ready (%s)", __func__);
        return {};
    }

    Json object{TSQ_JSONObjectCreate()};
    std::shared_lock guard{store->lock};
    store->for_each([&](ConfigItem &item, const std::string &name) {
        const ConfigCell &cell = item.cell(ConfigLayer::User);
        if (!cell.set || item.setting->flags & SETTING_UNSAVED)
            return;
        TSQ_JSON *member = json_set_object(object, name.c_str());
        if (item.setting->type == ConfigType::Int)
            json_set_int(member, "value", cell.number);
        else if (item.setting->type == ConfigType::Bool)
            json_set_bool(member, "value", cell.number != 0);
        else
            json_set_string(member, "value", cell.text.view());
    });
    return object;
}
