// The JSON text in which a guest asks for admission.
#include "tesqua/json.h"
#include "transport/control_layout.h"

namespace {

constexpr int32_t CONFIG_VERSION = 1;
constexpr int32_t REFRESH_RATE = 60;

} // namespace

std::string client_config_to_json(const ClientConfigMessage &config)
{
    const Json json{TSQ_JSONObjectCreate()};
    json_set_int(json, "_version", CONFIG_VERSION);
    json_set_int(json, "_max_w", config.max_width);
    json_set_int(json, "_max_h", config.max_height);
    json_set_int(json, "_flags", static_cast<int32_t>(config.flags));
    json_set_int(json, "resolutionX", config.resolution_x);
    json_set_int(json, "resolutionY", config.resolution_y);
    json_set_int(json, "mediaContainer", static_cast<int32_t>(config.container));
    json_set_int(json, "refreshRate", REFRESH_RATE);
    json_set_bool(json, "_cache_cursor", config.cache_cursor);
    return json_text(json);
}

std::optional<ClientConfigMessage> client_config_from_json(std::string_view text)
{
    const Json json = json_parse(text);
    const auto max_width = json_int(json, "_max_w");
    const auto max_height = json_int(json, "_max_h");
    const auto flags = json_uint(json, "_flags");
    if (!json_int(json, "_version") || !max_width || !max_height || !flags)
        return std::nullopt;

    return ClientConfigMessage{
        .max_width = *max_width,
        .max_height = *max_height,
        .flags = *flags,
        .resolution_x = json_int(json, "resolutionX").value_or(0),
        .resolution_y = json_int(json, "resolutionY").value_or(0),
        .container = MediaContainer{json_uint(json, "mediaContainer").value_or(0)},
        .cache_cursor = json_bool(json, "_cache_cursor").value_or(false),
    };
}
