// Loading the settings at start, and saving the user's. `saver` is taken before the store's lock, which is never held
// while the disk works.

#include "core/config_store.h"
#include "core/data_folder.h"
#include "core/registry.h"
#include "tesqua/file.h"

namespace {

constexpr const char *JSON_FILE = "config.json";
constexpr const char *JSON_BACKUP_FILE = "config.json.bak";
constexpr const char *TEXT_FILE = "config.txt";
constexpr size_t REGISTRY_TEXT_LENGTH = 4096;

constexpr const char *JSON_NOTICE = "See " CONFIG_DOCUMENTATION_URL " for documentation and example. JSON must be "
                                    "valid before saving or file be will be erased.";

constexpr const char *TEXT_NOTICE =
    "# NOTICE: From Morvek 150-89, the advanced configuration has moved to config.json\n"
    "# The config.json file located in the same folder as config.txt.\n"
    "# You can still add configuration to this file (config.txt) for backwards compatibility.\n"
    "# When you save this file (config.txt) and restart the app, configuration will be migrated to config.json.\n"
    "# This file (config.txt) will be cleared once the setting(s) have been saved and migrated.\n"
    "# All configuration settings must appear on a new line.\n"
    "# All whitespace, besides the newline character '\\n', is ignored.\n"
    "# See " CONFIG_DOCUMENTATION_URL " for more information.\n"
    "\n"
    "# Example:\n"
    "# encoder_bitrate = 10\n"
    "\n";

StaticLock saver;

// config.json gave nothing at start, so what it holds, if anything, is not in the store.
std::atomic<bool> json_not_loaded = false;

const TSQ_JSON *settings_of(const TSQ_JSON *file)
{
    const TSQ_JSON *settings = TSQ_JSONArrayGetItem(file, 1);
    return settings && TSQ_JSONGetType(settings) == TSQ_JSONType::Object ? settings : nullptr;
}

void load_json(ConfigStore &store, const char *folder)
{
    const Json file{TSQ_JSONReadFile(join_path(folder, JSON_FILE).c_str())};
    json_not_loaded = !settings_of(file);

    std::lock_guard guard{store.lock};
    config_clear_layer(store, ConfigLayer::User);
    config_load_json_layer(store, ConfigLayer::User, settings_of(file), "value");
}

// The file is reset only when nothing of the user's is lost by that.
void migrate_text(const char *folder)
{
    const std::string path = join_path(folder, TEXT_FILE);
    const std::optional<std::string> text = read_file(path.c_str());
    if (text)
        config_parse_text(*text, ConfigLayer::User);
    if (text ? config_save_json(folder) : !file_holds_data(path))
        TSQ_WriteTextFile(path.c_str(), "%s", TEXT_NOTICE);
}

void replace_layer(ConfigStore &store, ConfigLayer layer, std::string_view text)
{
    std::lock_guard guard{store.lock};
    config_clear_layer(store, layer);
    config_parse_text(text, layer);
}

// One slip of the hand in an editor must not cost the user every setting.
bool back_up_if_unusable(const std::string &path, const char *folder)
{
    if (!file_holds_data(path) || (!json_not_loaded && settings_of(Json{TSQ_JSONReadFile(path.c_str())})))
        return true;
    return TSQ_CopyFile(path.c_str(), join_path(folder, JSON_BACKUP_FILE).c_str());
}

} // namespace

void config_load(const char *folder, const char *argument)
{
    ConfigStore *store = config_store();
    if (!store)
        return;

    load_json(*store, folder);
    migrate_text(folder);
    if (argument)
        replace_layer(*store, ConfigLayer::CommandLine, argument);
    if (const auto text = reg_read_string(REGISTRY_KEY, L"Configuration", REGISTRY_TEXT_LENGTH, RegistryText::Plain))
        replace_layer(*store, ConfigLayer::Registry, narrow(*text));
}

bool config_save_json(const char *folder)
{
    if (!config_store())
        return false;

    // Held from before the settings are read, so that an older state never overwrites a newer one.
    std::lock_guard guard{saver};
    const Json file{TSQ_JSONArrayCreate(2)};
    TSQ_JSONArraySetItem(file, 0, TSQ_JSONStringCreate(JSON_NOTICE));
    TSQ_JSONArraySetItem(file, 1, config_layer_output_json().release());

    const std::string path = join_path(folder, JSON_FILE);
    if (!back_up_if_unusable(path, folder) || !TSQ_JSONWriteFile(path.c_str(), file))
        return false;
    json_not_loaded = false;
    return true;
}
