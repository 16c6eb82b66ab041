#include "app/web/bridge.h"

#include "app/state.h"
#include "app/web/redirect.h"
#include "core/api.h"
#include "core/config.h"
#include "core/environment.h"
#include "core/process.h"
#include "core/secure.h"
#include "core/status.h"
#include "operator.h"
#include "tesqua/file.h"

#include <algorithm>

namespace {

constexpr size_t COMMAND_CAPACITY = 16;

// Empty for a node that is missing or no string.
std::string_view text_of(const TSQ_JSON *node)
{
    const char *text = TSQ_JSONGetStringPtr(node);
    return text ? text : "";
}

std::string_view text_of(const TSQ_JSON *object, const char *key)
{
    return text_of(TSQ_JSONObjectGetItem(object, key));
}

Json done()
{
    return Json{TSQ_JSONNullCreate()};
}

Json failure(std::string_view message)
{
    Json error{TSQ_JSONObjectCreate()};
    json_set_int(error, "error", MORVEK_ERR_WEB_BRIDGE);
    json_set_string(error, "message", message);
    return error;
}

Json missing(const char *parameter)
{
    return failure(format_text("Missing parameter: %s.", parameter));
}

Json webview_push_command(WebViewBridge &bridge, const WebViewCommand &command)
{
    if (bridge.commands.size() < COMMAND_CAPACITY)
        bridge.commands.push_back(command);
    return done();
}

template <WebViewCommandKind kind>
Json plain_command(WebViewBridge &bridge, const TSQ_JSON *)
{
    return webview_push_command(bridge, {kind});
}

Json app_version(WebViewBridge &, const TSQ_JSON *)
{
    Json version{TSQ_JSONObjectCreate()};
    json_set_string(version, "version", MORVEK_BUILD);
    json_set_string(version, "date", MORVEK_BUILD_DATE);
    return version;
}

Json log_line(WebViewBridge &bridge, const TSQ_JSON *data)
{
    return webview_push_command(bridge, {.kind = WEBVIEW_CMD_LOG,
                                         .level = json_uint(data, "level").value_or(LOG_INFO),
                                         .text = "[Webview] " + std::string{text_of(data, "message")}});
}

Json open_log_file(WebViewBridge &bridge, const TSQ_JSON *)
{
    process_open_as_user(join_path(bridge.state.data_folder, LOG_FILE).c_str());
    return done();
}

Json redirect_url(WebViewBridge &, const TSQ_JSON *data)
{
    if (redirect_allowed(text_of(data)))
        process_open_as_user(TSQ_JSONGetStringPtr(data));
    return done();
}

Json set_clipboard(WebViewBridge &bridge, const TSQ_JSON *data)
{
    if (text_of(data).empty())
        return missing("data");
    app_set_clipboard(bridge.state, TSQ_JSONGetStringPtr(data));
    return done();
}

Json session_continue(WebViewBridge &bridge, const TSQ_JSON *)
{
    SecretText<SESSION_ID_SIZE> session;
    if (secure_read_session(bridge.state.data_folder, session.text) != MORVEK_OK)
        return done();
    return Json{TSQ_JSONStringCreate(session.text)};
}

Json session_start(WebViewBridge &bridge, const TSQ_JSON *data)
{
    std::string_view session = text_of(data).substr(0, SESSION_ID_SIZE - 1);
    if (session.empty())
        return missing("session id");
    return webview_push_command(bridge, {.kind = WEBVIEW_CMD_SESSION_START, .text = session});
}

Json fetch_host(WebViewBridge &, const TSQ_JSON *data)
{
    std::string host = text_of(data) == "public_cdn" ? MORVEK_PUBLIC_DATA_HOST : config_api_host();
    return Json{TSQ_JSONStringCreate(host.c_str())};
}

Json fetch_headers(WebViewBridge &bridge, const TSQ_JSON *)
{
    Json headers{TSQ_JSONObjectCreate()};
    json_set_string(headers, "X-Morvek-User-Agent", api_user_agent());
    json_set_string(headers, "X-Morvek-OS", api_os_name());
    json_set_string(headers, "X-Morvek-OS-Version", api_os_version());
    json_set_string(headers, "X-Morvek-Platform", API_PLATFORM);
    json_set_string(headers, "X-Morvek-App-Version", MORVEK_BUILD);
    json_set_string(headers, "X-Morvek-Device-ID", bridge.state.device_id);
    json_set_string(headers, "X-Morvek-WebView-Enabled", "1");

    SecretText<SESSION_ID_SIZE> session;
    if (secure_read_session(bridge.state.data_folder, session.text) == MORVEK_OK)
        json_set_string(headers, "Authorization", Secret{format_text("Bearer %s", session.text)}.view());
    return headers;
}

Json use_old_ui(WebViewBridge &bridge, const TSQ_JSON *)
{
    config_set_bool(ConfigLayer::User, "client_web_ui", 0, false);
    config_save_json(bridge.state.data_folder);
    return webview_push_command(bridge, {WEBVIEW_CMD_RESTART});
}

Json change_settings(WebViewBridge &bridge, const TSQ_JSON *data)
{
    std::string_view key = text_of(data, "key");
    if (key.empty())
        return missing(data ? "key" : "data");
    if (key != "webview_ui")
        return failure("'change_settings' may only be used to change 'webview_ui'");
    return use_old_ui(bridge, data);
}

Json connect_to_peer(WebViewBridge &bridge, const TSQ_JSON *data)
{
    std::string_view peer_id = text_of(data, "peer_id");
    if (peer_id.empty())
        return missing(data ? "peer_id" : "data");

    WebViewCommand command{WEBVIEW_CMD_CONNECT};
    copy_text(command.target.peer_id, peer_id);
    copy_text(command.target.host_name, text_of(data, "hostname"));
    copy_text(command.target.secret, text_of(data, "secret"));
    return webview_push_command(bridge, command);
}

struct BridgeFunction {
    std::string_view name;
    Json (*call)(WebViewBridge &bridge, const TSQ_JSON *data); // `data` may be null.
};

constexpr BridgeFunction FUNCTIONS[] = {
    {"app_version", app_version},
    {"quit", plain_command<WEBVIEW_CMD_QUIT>},
    {"restart", plain_command<WEBVIEW_CMD_RESTART>},
    {"log", log_line},
    {"open_log_file", open_log_file},
    {"redirect_url", redirect_url},
    {"set_clipboard", set_clipboard},
    {"session_continue", session_continue},
    {"session_start", session_start},
    {"session_end", plain_command<WEBVIEW_CMD_SESSION_END>},
    {"fetch_host", fetch_host},
    {"fetch_headers", fetch_headers},
    {"use_old_ui", use_old_ui},
    {"change_settings", change_settings},
    {"connect", connect_to_peer},
    {"connect_cancel", plain_command<WEBVIEW_CMD_CONNECT_CANCEL>},
};

Json call_function(WebViewBridge &bridge, std::string_view name, const TSQ_JSON *data)
{
    if (name.empty())
        return failure("No function provided");
    auto function = std::ranges::find(FUNCTIONS, name, &BridgeFunction::name);
    if (function == std::end(FUNCTIONS))
        return failure("Unknown function: " + std::string{name});
    return function->call(bridge, data);
}

} // namespace

Secret webview_answer(WebViewBridge &bridge, const char *message)
{
    const Json request = json_parse(message);
    const std::string id{text_of(request, "id")};
    if (id.empty())
        return {};

    const Json result = call_function(bridge, text_of(request, "type"), TSQ_JSONObjectGetItem(request, "data"));
    return format_text("%s;%s", id.c_str(), Secret{json_text(result)}.c_str());
}
