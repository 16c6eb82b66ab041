// The records of the settings store, for the files that implement core/config.h and core/snapshots.h.
#pragma once

#include "core/config.h"
#include "tesqua/text.h"
#include "tesqua/thread.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

constexpr const char *CONFIG_LOG_TAG = "CONFIG";
constexpr size_t CONFIG_STORED_LAYERS = static_cast<size_t>(ConfigLayer::Effective);

struct ConfigCell {
    bool set = false;
    int32_t number = 0; // An integer or a boolean.
    Secret text;        // Some settings are session ids and share secrets.
};

// The backend's limits. The defaults impose nothing.
struct ConfigPolicy {
    int32_t min = INT32_MIN;
    int32_t max = INT32_MAX;
    bool is_whitelist = false;
    std::string characters;
};

// One stream of one setting.
struct ConfigItem {
    const Setting *setting = nullptr;
    ConfigPolicy policy;
    std::array<ConfigCell, CONFIG_STORED_LAYERS> cells;

    ConfigLayer source() const;
    ConfigCell &cell(ConfigLayer layer);
    bool accepts(int32_t number) const;
    bool accepts(std::string_view text) const;
};

// `lock` guards every item. It is recursive, so its holder may call the functions of core/config.h.
struct ConfigStore {
    RWLock lock;
    std::array<std::array<ConfigItem, CONFIG_STREAMS>, config_templates.size()> items;

    ConfigItem &item(ConfigKey key, uint8_t stream) { return items[key.index()][stream]; }

    // Visits the streams that exist, in the catalogue's order, with the name that JSON gives each.
    template <typename Visit>
    void for_each(Visit visit)
    {
        for (const Setting &setting : config_templates)
            for (uint8_t stream = 0; stream < setting.streams(); stream++)
                visit(item(ConfigKey::of(setting), stream),
                      stream == 0 ? std::string{setting.key} : format_text("%s_%u", setting.key, stream));
    }
};

// Null before config_create.
ConfigStore *config_store();

constexpr bool config_layer_writable(ConfigLayer layer)
{
    return layer > ConfigLayer::BuiltIn && layer < ConfigLayer::Effective;
}

// The caller of these holds the write lock.
void config_clear_layer(ConfigStore &store, ConfigLayer layer);

// Takes the member `field` of each of the object's members. True when one of the cells that they name is set
// afterwards.
bool config_load_json_layer(ConfigStore &store, ConfigLayer layer, const TSQ_JSON *object, const char *field);
