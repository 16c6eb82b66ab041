// What is sent to each of the backend's endpoints.
#include "core/api_reply.h"
#include "core/endpoints.h"
#include "operator.h"
#include "tesqua/system.h"
#include "tesqua/text.h"

namespace {

constexpr const char *SESSION_SCOPES[] = {"ws.host", "ws.client", "api.writer"};

Json new_body()
{
    return Json{TSQ_JSONObjectCreate()};
}

Json user_body(int32_t user_id)
{
    Json body = new_body();
    json_set_int(body, "user_id", user_id);
    return body;
}

void add_scopes(TSQ_JSON *body)
{
    TSQ_JSON *scopes = json_set_array(body, "session_scopes", std::size(SESSION_SCOPES));
    for (uint32_t i = 0; i < std::size(SESSION_SCOPES); i++)
        TSQ_JSONArraySetItem(scopes, i, TSQ_JSONStringCreate(SESSION_SCOPES[i]));
}

void add_host_peer_id(TSQ_JSON *body, const char *host_peer_id)
{
    if (host_peer_id && *host_peer_id)
        json_set_string(body, "host_peer_id", host_peer_id);
}

void get(ApiRequest &request, const char *host, const std::string &path, const char *session_id)
{
    api_request_send(request, host, "GET", path.c_str(), ApiContent::Untyped, session_id, nullptr);
}

} // namespace

void api_auth_start(ApiRequest &request, const char *host, const char *email, const char *password, const char *tfa,
                    const char *host_peer_id)
{
    const Json body = new_body();
    json_set_string(body, "email", email);
    json_set_string(body, "password", password);
    add_scopes(body);
    add_host_peer_id(body, host_peer_id);
    if (tfa)
        json_set_string(body, "tfa", tfa);
    api_request_send(request, host, "POST", "/v2/auth", ApiContent::Json, nullptr, body);
}

void api_saml_login_start(ApiRequest &request, const char *host, const char *team_id)
{
    const Json body = new_body();
    add_scopes(body);
    const std::string path = "/v2/saml/login/" + api_percent_encode(team_id);
    api_request_send(request, host, "POST", path.c_str(), ApiContent::Untyped, nullptr, body);
}

void api_saml_session_start(ApiRequest &request, const char *host, const char *session_id, const char *saml_request_id,
                            const char *host_peer_id)
{
    const Json body = new_body();
    json_set_string(body, "saml_request_id", saml_request_id);
    add_host_peer_id(body, host_peer_id);
    api_request_send(request, host, "POST", "/v2/saml/session", ApiContent::Json, session_id, body);
}

void api_team_machine_start(ApiRequest &request, const char *host, const char *machine_key, const char *team_id)
{
    const Json body = new_body();
    json_set_string(body, "name", TSQ_GetHostname());
    json_set_bool(body, "team_guest_access", false);
    const std::string text = json_text(body);

    const std::string path = "/zuzud/" + api_percent_encode(team_id) + "/machines";
    const Secret key = api_header_value(machine_key);
    const Secret headers =
        format_text("%sX-Machine-Key: %s\n", api_headers(ApiContent::Json, nullptr).c_str(), key.c_str());
    api_request_start(request, host, "POST", path.c_str(), headers.c_str(), text.data(), text.size());
}

void api_me_start(ApiRequest &request, const char *host, const char *session_id)
{
    get(request, host, "/me", session_id);
}

void api_elevate_start(ApiRequest &request, const char *host, const char *session_id, const char *password,
                       const char *tfa)
{
    const Json body = new_body();
    json_set_string(body, "password", password);
    json_set_string(body, "tfa", tfa ? tfa : "");
    api_request_send(request, host, "PATCH", "/auth/sessions/elevate", ApiContent::Json, session_id, body);
}

void api_saml_elevate_start(ApiRequest &request, const char *host, const char *session_id)
{
    api_request_send(request, host, "PATCH", "/v2/saml/elevate", ApiContent::Untyped, session_id, nullptr);
}

void api_downgrade_start(ApiRequest &request, const char *host, const char *session_id)
{
    api_request_send(request, host, "DELETE", "/auth/sessions/elevate", ApiContent::Json, session_id, nullptr);
}

void api_logout_start(ApiRequest &request, const char *host, const char *session_id)
{
    api_request_send(request, host, "DELETE", "/auth/sessions", ApiContent::Untyped, session_id, nullptr);
}

void api_confirmation_email_start(ApiRequest &request, const char *host, const char *session_id)
{
    api_request_send(request, host, "POST", "/me/send-confirmation-email", ApiContent::Json, session_id, new_body());
}

void api_hosts_start(ApiRequest &request, const char *host, const char *session_id)
{
    get(request, host, "/v2/hosts?mode=desktop", session_id);
}

void api_friendships_start(ApiRequest &request, const char *host, const char *session_id)
{
    get(request, host, "/friendships", session_id);
}

void api_friendship_permissions_start(ApiRequest &request, const char *host, const char *session_id, int32_t user_id,
                                      const ApiPermissions &permissions)
{
    const Json body = user_body(user_id);
    TSQ_JSON *granted = json_set_object(body, "permissions");
    json_set_bool(granted, "gamepad", permissions.gamepad);
    json_set_bool(granted, "keyboard", permissions.keyboard);
    json_set_bool(granted, "mouse", permissions.mouse);
    json_set_bool(granted, "skip_approval", permissions.skip_approval);
    api_request_send(request, host, "PUT", "/friendships", ApiContent::Json, session_id, body);
}

void api_unfriend_start(ApiRequest &request, const char *host, const char *session_id, int32_t user_id)
{
    api_request_send(request, host, "DELETE", "/friendships", ApiContent::Json, session_id, user_body(user_id));
}

void api_friend_requests_start(ApiRequest &request, const char *host, const char *session_id, FriendDirection direction)
{
    const char *word = direction == FriendDirection::Incoming ? "incoming" : "outgoing";
    get(request, host, format_text("/friend-requests?direction=%s", word), session_id);
}

void api_friend_request_send(ApiRequest &request, const char *host, const char *session_id, int32_t user_id)
{
    api_request_send(request, host, "POST", "/friend-requests", ApiContent::Untyped, session_id, user_body(user_id));
}

void api_friend_request_answer(ApiRequest &request, const char *host, const char *session_id, int32_t user_id,
                               bool accept)
{
    api_request_send(request, host, accept ? "PUT" : "DELETE", "/friend-requests", ApiContent::Untyped, session_id,
                     user_body(user_id));
}

void api_users_search_start(ApiRequest &request, const char *host, const char *session_id, const char *text)
{
    get(request, host, "/users?search=" + api_percent_encode(text), session_id);
}

void api_public_get(ApiRequest &request, const char *path)
{
    api_request_start(request, MORVEK_PUBLIC_DATA_HOST, "GET", path, api_user_agent().c_str(), nullptr, 0);
}
