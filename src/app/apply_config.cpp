#include "app/apply_config.h"

#include "app/state.h"
#include "core/config.h"
#include "core/environment.h"
#include "core/status.h"

namespace {

void apply_to_hosting(const AppState &state, HostingContext &hosting, UiState &ui)
{
    hosting_set_signal_host(hosting, config_ws_host());
    hosting_set_extra_address(hosting, config_get_string(ConfigLayer::Effective, "app_custom_address"));
    hosting_set_watermark(hosting, config_get_string(ConfigLayer::Effective, "app_watermark"));
    hosting_set_clipboard_share(hosting, config_get_bool(ConfigLayer::Effective, "app_copy_paste"));
    hosting_set_idle_kick(hosting,
                          static_cast<uint32_t>(config_get_int(ConfigLayer::Effective, "host_idle_kick_time")));
    if (state.features.load().gateway)
        hosting_set_network(hosting, config_get_network());

    if (config_get_bool(ConfigLayer::Effective, "app_host") && !state.web_ui) {
        host_apply_config(hosting, config_get_host_config(), config_get_wscfg());
        ui_set_host_session(ui, &hosting);
    } else {
        host_session_stop(hosting, MORVEK_END_HOST_STOPPED);
    }
}

} // namespace

void app_apply_config(AppState &state, UiState &ui, bool save)
{
    if (save)
        config_save_json(state.data_folder);

    if (std::string host = config_ws_host(); signal_set_host(state.signaling, host.c_str()))
        app_log(LOG_DEBUG, "Using websocket host '%s'", host.c_str());
    if (state.features.load().gateway)
        MorvekSetConfig(state.client, config_get_network());
    if (state.hosting)
        apply_to_hosting(state, *state.hosting, ui);
    MorvekClientSetConfig(state.client, config_get_client_config());
}
