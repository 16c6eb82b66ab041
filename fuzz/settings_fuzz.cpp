#include "client/gamepad_map.h"
#include "core/config.h"
#include "core/config_store.h"
#include "core/snapshots.h"
#include "fuzz.h"

void fuzz(Bytes input)
{
    std::string_view text = text_of(input);
    config_create();
    config_apply_link(text);
    for (const Setting &setting : config_templates)
        require(!setting.link_refused() ||
                config_store()->item(ConfigKey::of(setting), 0).source() == ConfigLayer::BuiltIn);

    config_parse_text(text, ConfigLayer::User);
    for (bool policy_form : {false, true})
        config_apply_remote(json_parse(text), {.policy_form = policy_form});
    config_get_host_config();
    config_get_client_config();
    config_layer_output_json();

    GamepadMapTable maps;
    gpmap_load(maps, text);
}
