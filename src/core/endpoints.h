// The backend's endpoints. `host` is config_api_host(). A poll leaves its outputs alone until the reply is there, fills
// them when it is good and clears them when the request failed.
#pragma once

#include "core/api.h"
#include "core/secure.h"

#include <cstdint>
#include <string>
#include <vector>

// Signing in. `tfa` and `host_peer_id` may be null.

void api_auth_start(ApiRequest &request, const char *host, const char *email, const char *password, const char *tfa,
                    const char *host_peer_id);

// Done also for a refusal, so read the status: 201 signed in, 401 or 403 refused, 429 taken for a robot.
ApiState api_auth_poll(ApiRequest &request, bool &tfa_needed, SessionId &session_id);

struct ApiSamlLogin {
    char sso_url[1024] = "";
    char saml_request_id[128] = "";
};

void api_saml_login_start(ApiRequest &request, const char *host, const char *team_id);
ApiState api_saml_login_poll(ApiRequest &request, ApiSamlLogin &login);

// With a session this completes its elevation, and the poll takes a null output.
void api_saml_session_start(ApiRequest &request, const char *host, const char *session_id, const char *saml_request_id,
                            const char *host_peer_id);
ApiState api_saml_session_poll(ApiRequest &request, SessionId *session_id);

void api_team_machine_start(ApiRequest &request, const char *host, const char *machine_key, const char *team_id);
ApiState api_team_machine_poll(ApiRequest &request, SessionId &session_id);

// The session and its account.

// How a user is named to people, since names alone are not unique: "Ada#42".
std::string user_tag(const char *name, uint32_t user_id);

struct ApiUser {
    int32_t id = 0;
    char name[32] = "";
    char team_id[32] = "";
    char cohort_channel[128] = "";
    bool is_gateway_enabled = false;
    bool is_saml = false;
    bool has_tfa = false;
    bool can_upgrade_session = false;
    bool can_downgrade_session = false;
};

void api_me_start(ApiRequest &request, const char *host, const char *session_id);

// `config` and `policy_form` are for config_apply_remote; a failure leaves the last good ones.
ApiState api_me_poll(ApiRequest &request, ApiUser &user, Json &config, bool &policy_form);

void api_elevate_start(ApiRequest &request, const char *host, const char *session_id, const char *password,
                       const char *tfa);
ApiState api_elevate_poll(ApiRequest &request);

// Poll with api_saml_login_poll.
void api_saml_elevate_start(ApiRequest &request, const char *host, const char *session_id);

// Poll these three with api_request_poll; each answers 204.
void api_downgrade_start(ApiRequest &request, const char *host, const char *session_id);
void api_logout_start(ApiRequest &request, const char *host, const char *session_id);
void api_confirmation_email_start(ApiRequest &request, const char *host, const char *session_id);

// Computers.

struct ApiHostEntry {
    int32_t user_id = 0;
    char user_name[32] = "";
    char team_id[32] = "";
    int32_t players = 0;
    char name[256] = "";
    char event_name[64] = "";
    char peer_id[32] = "";
    char build[65] = "";
    bool self = false;
    bool guest_access = false;
};

void api_hosts_start(ApiRequest &request, const char *host, const char *session_id);
ApiState api_hosts_poll(ApiRequest &request, std::vector<ApiHostEntry> &hosts);

// Friends.

struct ApiPermissions {
    bool gamepad = false;
    bool keyboard = false;
    bool mouse = false;
    bool skip_approval = false;
};

struct ApiFriend {
    int32_t user_id = 0;
    char user_name[32] = "";
    ApiPermissions permissions;
};

struct ApiFriendRequest {
    int32_t user_id = 0;
    char user_name[32] = "";
};

struct ApiUserSearchEntry {
    int32_t user_id = 0;
    char name[32] = "";
    bool is_friend = false;
    bool is_friend_requested = false;
};

enum class FriendDirection {
    Incoming = 1,
    Outgoing = 2,
};

void api_friendships_start(ApiRequest &request, const char *host, const char *session_id);
ApiState api_friendships_poll(ApiRequest &request, std::vector<ApiFriend> &friends);

void api_friendship_permissions_start(ApiRequest &request, const char *host, const char *session_id, int32_t user_id,
                                      const ApiPermissions &permissions);
ApiState api_friendship_permissions_poll(ApiRequest &request, ApiPermissions &permissions);

void api_friend_requests_start(ApiRequest &request, const char *host, const char *session_id,
                               FriendDirection direction);
ApiState api_friend_requests_poll(ApiRequest &request, std::vector<ApiFriendRequest> &requests);

void api_users_search_start(ApiRequest &request, const char *host, const char *session_id, const char *text);
ApiState api_users_search_poll(ApiRequest &request, std::vector<ApiUserSearchEntry> &users);

// Poll these three with api_request_poll: 201 for the first, 204 for the others. Declining also withdraws a request of
// one's own.
void api_friend_request_send(ApiRequest &request, const char *host, const char *session_id, int32_t user_id);
void api_friend_request_answer(ApiRequest &request, const char *host, const char *session_id, int32_t user_id,
                               bool accept);
void api_unfriend_start(ApiRequest &request, const char *host, const char *session_id, int32_t user_id);

// Public data, which needs no account. A failure leaves the last good document.

void api_public_get(ApiRequest &request, const char *path);
ApiState api_public_poll(ApiRequest &request, Json &document);
