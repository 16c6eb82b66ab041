// The process-wide settings store. A setting holds one value per layer and video stream, and its effective value is
// that of the highest layer that holds one. Any thread may call any of these; each call is one step under the store's
// lock. Misuse is logged and gives 0, false or an empty text.
#pragma once

#include "core/settings.h"
#include "tesqua/json.h"

#include <cstdint>
#include <string>
#include <string_view>

#define CONFIG_DOCUMENTATION_URL "https://" MORVEK_SUPPORT_HOST "/configuration"

// In rising priority.
enum class ConfigLayer : uint32_t {
    BuiltIn = 0,
    BackendDefault = 1,
    User = 2, // config.json
    Link = 3,
    CommandLine = 4,
    Registry = 5,
    Enforced = 6,
    Effective = 7, // Not stored; for reading only.
};

// Makes a fresh store of built-in defaults, before any other thread uses settings. It stays for the rest of the run.
void config_create();

// Fills the layers that are read once at start: config.json and config.txt of `folder` (moving the latter's entries
// into the former), the first command-line argument (may be null) and the registry.
void config_load(const char *folder, const char *argument);

// Replaces config.json with the user's layer. A file that could not be loaded is first copied to config.json.bak; on
// failure the old file is untouched.
bool config_save_json(const char *folder);

int32_t config_get_int(ConfigLayer layer, IntKey key, uint8_t stream = 0);
bool config_get_bool(ConfigLayer layer, BoolKey key, uint8_t stream = 0); // Always the effective value.
std::string config_get_string(ConfigLayer layer, StringKey key, uint8_t stream = 0);

// False, and nothing changes, for a value outside the built-in limits or the backend's policy. An empty text unsets
// the value, and so does the built-in default at the user's layer.
bool config_set_int(ConfigLayer layer, IntKey key, uint8_t stream, int32_t value);
bool config_set_bool(ConfigLayer layer, BoolKey key, uint8_t stream, bool value);
bool config_set_string(ConfigLayer layer, StringKey key, uint8_t stream, std::string_view text);

// Only the layers from User to Enforced can be unset.
bool config_unset(ConfigLayer layer, ConfigKey key, uint8_t stream = 0);
void config_unset_all_layers(ConfigKey key);

// Applies "key=value" entries, separated by line ends, '&', ':' or ';'. Unusable entries are passed over. True when
// some entry left its value set.
bool config_parse_text(std::string_view text, ConfigLayer layer);

// Adds the entries of a "morvek://" link, its scheme in any case, to the link layer, as far as links may write them.
void config_apply_link(std::string_view text);

struct RemoteConfigOptions {
    bool clear = false;        // First forget the backend's earlier values, defaults and policies.
    bool keep_ws_host = false; // Pass over "ws_host" in the flat form.
    bool policy_form = false;
};

// Takes over the configuration of an account reply (may be null). True when something changed.
bool config_apply_remote(const TSQ_JSON *remote, RemoteConfigOptions options);

// The user's layer as the object that config.json holds, so without "session_id"; null when there is no store.
Json config_layer_output_json();
