// The catalogue of settings, and keys that are checked against it while compiling.
#pragma once

#include "core/log.h"
#include "operator.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

constexpr uint8_t CONFIG_STREAMS = 3;

enum class ConfigType : uint32_t {
    Any = 0,
    Int = 1,
    Bool = 2,
    String = 3,
};

constexpr uint8_t SETTING_PER_STREAM = 1; // Streams 1 and 2 have values of their own.
constexpr uint8_t SETTING_LINK = 2;       // A link may write it.
constexpr uint8_t SETTING_UNSAVED = 4;    // A secret for one run, which config.json never gets.
constexpr uint8_t SETTING_RUN = 8;        // The program keeps a value for this run in the link layer; no link may.

// Bounds of settings that a link may set, or whose value a thread waits for.
constexpr int32_t MAX_RESOLUTION = 16'384; // The largest texture of Direct3D 11.
constexpr int32_t MAX_POLL_RATE_MS = 1'000;

struct Setting {
    const char *key;
    ConfigType type;
    uint8_t flags;
    int32_t number = 0; // The default of an integer or a boolean.
    int32_t min = 0;
    int32_t max = 1;
    const char *text = "";    // The default of a string.
    const char *allowed = ""; // The only characters that a string may hold; empty for any.

    constexpr uint8_t streams() const { return flags & SETTING_PER_STREAM ? CONFIG_STREAMS : 1; }
    constexpr bool link_refused() const { return !(flags & SETTING_LINK); }
    constexpr bool link_layer_refused() const { return !(flags & (SETTING_LINK | SETTING_RUN)); }
};

constexpr Setting int_setting(const char *key, int32_t value, int32_t min, int32_t max, uint8_t flags = 0)
{
    return {.key = key, .type = ConfigType::Int, .flags = flags, .number = value, .min = min, .max = max};
}

constexpr Setting bool_setting(const char *key, bool value, uint8_t flags = 0)
{
    return {.key = key, .type = ConfigType::Bool, .flags = flags, .number = value};
}

constexpr Setting string_setting(const char *key, const char *value, uint8_t flags = 0)
{
    return {.key = key, .type = ConfigType::String, .flags = flags, .text = value};
}

// A channel's name becomes part of download paths.
constexpr Setting channel_setting(const char *key, const char *value)
{
    Setting setting = string_setting(key, value);
    setting.allowed = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_";
    return setting;
}

inline constexpr std::array config_templates{
    int_setting("app_changelog_ver", 0, 0, INT32_MAX),
    int_setting("app_flags", 0, 0, INT32_MAX),
    int_setting("app_run_level", 0, 0, INT32_MAX),
    string_setting("app_host_peer_id", ""),
    string_setting("app_saml_team_id", ""),
    string_setting("session_id", "", SETTING_LINK | SETTING_UNSAVED),
    string_setting("app_environment", MORVEK_PRODUCTION_DOMAIN),
    string_setting("ws_host", ""),
    channel_setting("app_channel", "release"),
    channel_setting("app_ui_channel", "release"),
    string_setting("app_custom_address", ""),
    int_setting("network_server_start_port", 0, 0, INT32_MAX),
    int_setting("network_client_start_port", 0, 0, INT32_MAX),
    bool_setting("network_upnp", true),
    bool_setting("app_proxy", false),
    string_setting("app_proxy_address", ""),
    string_setting("app_proxy_path", ""),
    int_setting("app_proxy_port", 443, 0, INT32_MAX),
    string_setting("app_proxy_scheme", ""),
    string_setting("host_name", ""),
    string_setting("ws_secret", "", SETTING_RUN), // Made by the program; a link would publish it.
    string_setting("ws_desc", ""),
    string_setting("ws_gameID", ""),
    bool_setting("ws_public", false),
    string_setting("connection_name", "", SETTING_LINK),
    string_setting("host_secret", "", SETTING_LINK),
    string_setting("peer_id", "", SETTING_LINK),
    bool_setting("ignore_downtime", false),
    bool_setting("app_can_logout", true),
    bool_setting("app_client", true),
    bool_setting("app_copy_paste", true),
    bool_setting("app_friends", true),
    bool_setting("app_host", true),
    bool_setting("app_no_crashhandler", false),
    bool_setting("app_alt_fs", false),
    bool_setting("app_debug", false),
    bool_setting("app_hid_keyboard", false),
    bool_setting("app_silent", false),
    int_setting("client_renderer", 3, -1, 5),
    bool_setting("client_vsync", true),
    bool_setting("client_web_ui", false),
    int_setting("app_log_level", 1, -1, static_cast<int32_t>(LOG_NOISE), SETTING_LINK),
    int_setting("app_filter", 1, 0, 1),
    int_setting("client_audio_max_buffer_ms", 150, 0, INT32_MAX),
    int_setting("client_audio_min_buffer_ms", -1, -1, INT32_MAX),
    bool_setting("client_enhanced_pen", true),
    int_setting("client_immersive", 0, 0, 3, SETTING_RUN),
    bool_setting("client_macos_key_swap", false),
    bool_setting("client_overlay", true),
    int_setting("client_overlay_button_x", 60'000'000, 0, 1'000'000'000, SETTING_PER_STREAM),
    int_setting("client_overlay_button_y", 80'000'000, 0, 1'000'000'000, SETTING_PER_STREAM),
    bool_setting("client_overlay_warnings", true),
    int_setting("client_poll", 1, 0, INT32_MAX),
    bool_setting("client_soft_button", true), // Stored only; nothing acts on it.
    bool_setting("client_windowed", false),
    int_setting("host_idle_kick_time", 0, 0, INT32_MAX),
    string_setting("app_watermark", ""),
    int_setting("network_cg_level", 1, 0, 2),
    string_setting("app_stun_address", MORVEK_STUN_HOST),
    string_setting("app_client_stun_address", MORVEK_STUN_HOST),
    int_setting("app_force_relay", 0, 0, 2),
    bool_setting("network_raw_audio", false),
    int_setting("client_decoder_index", 1, 0, INT32_MAX, SETTING_PER_STREAM),
    int_setting("client_resolution_x", 0, 0, MAX_RESOLUTION, SETTING_PER_STREAM | SETTING_LINK),
    int_setting("client_resolution_y", 0, 0, MAX_RESOLUTION, SETTING_PER_STREAM | SETTING_LINK),
    bool_setting("client_decoder_h265", false, SETTING_PER_STREAM),
    bool_setting("client_decoder_444", false, SETTING_PER_STREAM),
    bool_setting("client_decoder_10bit", false, SETTING_PER_STREAM),
    int_setting("network_video_container", 0, 0, 2),
    int_setting("network_protocol", 1, 1, 2),
    int_setting("client_audio_poll_rate", 10, 0, MAX_POLL_RATE_MS),
    bool_setting("client_png_cursor", false, SETTING_LINK),
    bool_setting("client_mic_passthrough", false),
    string_setting("client_mic_id", "", SETTING_LINK),
    int_setting("server_resolution_x", 0, 0, INT32_MAX, SETTING_PER_STREAM),
    int_setting("server_resolution_y", 0, 0, INT32_MAX, SETTING_PER_STREAM),
    int_setting("encoder_fps", 0, 0, INT32_MAX, SETTING_PER_STREAM),
    int_setting("encoder_bitrate", 10, 0, INT32_MAX, SETTING_PER_STREAM),
    string_setting("host_output", "none", SETTING_PER_STREAM),
    bool_setting("host_full_fps", false, SETTING_PER_STREAM),
    int_setting("host_gamepad_mode", 2, 1, 2),
    int_setting("host_gamepad_type", 1, 1, 3),
    int_setting("encoder_min_qp", 5, 0, 114),
    int_setting("host_audio_cancel", 2, 0, 2),
    int_setting("host_virtual_tablet", 0, 0, 2),
    int_setting("host_virtual_microphone", 0, 0, 2),
    int_setting("server_max_clients", 20, 0, INT32_MAX),
    int_setting("host_capture_timeout", 60, 0, INT32_MAX),
    int_setting("encoder_vbv_max", 768, 0, INT32_MAX),
    int_setting("encoder_vbv_initial", 100, 0, INT32_MAX),
    int_setting("encoder_vbv_multi", 31, 0, INT32_MAX),
    int_setting("encoder_max_qp", 51, 0, INT32_MAX),
    int_setting("host_encoder_min_bitrate", 2, 0, INT32_MAX),
    int_setting("encoder_idr_interval", 0, 0, INT32_MAX),
    int_setting("encoder_slices", 1, 0, INT32_MAX),
    int_setting("host_audio_poll_rate", 10, 0, INT32_MAX),
    int_setting("host_audio_bitrate", 128, 0, INT32_MAX),
    int_setting("host_virtual_monitors", 0, 0, INT32_MAX),
    int_setting("host_exclusive_timeout", 1000, 0, INT32_MAX),
    string_setting("host_audio_id", ""),
    string_setting("echo_app_selection", "discord.exe"),
    bool_setting("server_admin_mute", true),
    bool_setting("host_exclusive_input", false),
    bool_setting("host_prevent_sleep", false), // Stored only; nothing acts on it.
    bool_setting("host_require_whitelist", false),
    bool_setting("host_privacy_mode", false),
    bool_setting("host_lock_desktop", false),
    bool_setting("host_aspect_16x10", false), // Stored only; nothing acts on it.
    bool_setting("host_frame_flip", false),   // Stored only; nothing acts on it.
    bool_setting("host_software_encode", false),
    bool_setting("host_virtual_monitor_fallback", false),
};

// Names one setting. Made from a string literal, it does not compile unless the catalogue has that key.
class ConfigKey {
public:
    consteval ConfigKey(const char *name) : ConfigKey{find(name).value()} {}

    // For keys that come from outside.
    static constexpr std::optional<ConfigKey> find(std::string_view name)
    {
        for (const Setting &setting : config_templates)
            if (name == setting.key)
                return of(setting);
        return std::nullopt;
    }

    // `setting` is a row of config_templates.
    static constexpr ConfigKey of(const Setting &setting) { return ConfigKey{&setting}; }

    constexpr const Setting &setting() const { return *row; }
    constexpr size_t index() const { return static_cast<size_t>(row - config_templates.data()); }
    constexpr bool operator==(const ConfigKey &) const = default;

private:
    constexpr explicit ConfigKey(const Setting *setting) : row{setting} {}

    const Setting *row;
};

// Never defined: reaching it stops the compiler.
void setting_has_another_type();

// A literal must also name a setting of this type. A plain ConfigKey converts, and its type is checked when it is used.
template <ConfigType TYPE>
struct TypedConfigKey : ConfigKey {
    consteval TypedConfigKey(const char *name) : ConfigKey{name}
    {
        if (setting().type != TYPE)
            setting_has_another_type();
    }

    constexpr TypedConfigKey(ConfigKey key) : ConfigKey{key} {}
};

using IntKey = TypedConfigKey<ConfigType::Int>;
using BoolKey = TypedConfigKey<ConfigType::Bool>;
using StringKey = TypedConfigKey<ConfigType::String>;
