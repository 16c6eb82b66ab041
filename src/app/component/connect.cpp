// The one way in which the interface, a link or the web UI starts a connection.
#include "app/component/state.h"
#include "core/config.h"
#include "core/status.h"
#include "session/signal.h"

int32_t ui_connect(UiState &state, const UiContext &context, const char *peer_id, const char *connection_name,
                   const char *host_secret)
{
    if (peer_id)
        config_set_string(ConfigLayer::Link, "peer_id", 0, peer_id);
    const std::string peer = config_get_string(ConfigLayer::Effective, "peer_id");
    if (peer.empty())
        return MORVEK_OK;

    if (host_secret)
        config_set_string(ConfigLayer::Link, "host_secret", 0, host_secret);
    config_set_bool(ConfigLayer::Link, "client_png_cursor", 0, true);

    const MorvekClientConfig config = config_get_client_config();
    const Secret secret = config_get_string(ConfigLayer::Effective, "host_secret");
    int32_t result =
        signal_offer(context.signaling, context.client, &config, peer.c_str(), state.session.text, secret.c_str());
    if (result != MORVEK_OK && result != MORVEK_ERR_ALREADY_RUNNING)
        notice_connection_failure(state, result);

    if (connection_name)
        config_set_string(ConfigLayer::Link, "connection_name", 0, connection_name);
    config_unset_all_layers("peer_id");
    config_unset_all_layers("host_secret");
    context.request(UI_CB_SETTINGS_APPLY);
    return result;
}
