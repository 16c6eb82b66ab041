// What each of the backend's endpoints answers. A reader gives false when a required member is missing or mistyped.
#include "core/api_reply.h"
#include "core/endpoints.h"
#include "core/status.h"
#include "tesqua/memory.h"
#include "tesqua/text.h"

#include <algorithm>

namespace {

constexpr uint32_t MAX_HOSTS = 256;
constexpr uint32_t MAX_FRIENDS = 128;
constexpr uint32_t MAX_FRIEND_REQUESTS = 32;
constexpr uint32_t MAX_SEARCH_RESULTS = 64;

const TSQ_JSON *member(const TSQ_JSON *object, const char *key, TSQ_JSONType type = TSQ_JSONType::Object)
{
    const TSQ_JSON *item = TSQ_JSONObjectGetItem(object, key);
    return item && TSQ_JSONGetType(item) == type ? item : nullptr;
}

bool read(const TSQ_JSON *object, const char *key, int32_t &field)
{
    return TSQ_JSONGetInt(TSQ_JSONObjectGetItem(object, key), &field);
}

bool read(const TSQ_JSON *object, const char *key, bool &field)
{
    return TSQ_JSONGetBool(TSQ_JSONObjectGetItem(object, key), &field);
}

// Names are cut to fit. What is useless unless whole, such as a session id, goes through json_copy_string instead.
template <size_t N>
bool read(const TSQ_JSON *object, const char *key, char (&field)[N])
{
    const char *text = TSQ_JSONGetStringPtr(TSQ_JSONObjectGetItem(object, key));
    if (text)
        copy_text(field, text);
    return text != nullptr;
}

bool read_record(const TSQ_JSON *data, ApiUser &user)
{
    if (!read(data, "cohort_channel", user.cohort_channel))
        copy_text(user.cohort_channel, "release");
    read(data, "is_gateway_enabled", user.is_gateway_enabled);
    read(data, "is_saml", user.is_saml);
    read(data, "has_tfa", user.has_tfa);
    read(data, "can_upgrade_session", user.can_upgrade_session);
    read(data, "can_downgrade_session", user.can_downgrade_session);
    return read(data, "id", user.id) && read(data, "name", user.name) && read(data, "team_id", user.team_id);
}

bool read_record(const TSQ_JSON *item, ApiHostEntry &host)
{
    const TSQ_JSON *owner = member(item, "user");
    read(item, "guest_access", host.guest_access);
    read(item, "event_name", host.event_name);
    return read(item, "players", host.players) && read(item, "name", host.name) &&
           read(item, "peer_id", host.peer_id) && read(item, "build", host.build) && read(item, "self", host.self) &&
           read(owner, "name", host.user_name) && read(owner, "id", host.user_id) &&
           read(owner, "team_id", host.team_id);
}

bool read_record(const TSQ_JSON *friendship, ApiPermissions &permissions)
{
    const TSQ_JSON *granted = member(friendship, "permissions");
    read(granted, "gamepad", permissions.gamepad);
    read(granted, "keyboard", permissions.keyboard);
    read(granted, "mouse", permissions.mouse);
    read(granted, "skip_approval", permissions.skip_approval);
    return granted != nullptr;
}

bool read_record(const TSQ_JSON *item, ApiFriend &entry)
{
    return read(item, "user_name", entry.user_name) && read(item, "user_id", entry.user_id) &&
           read_record(item, entry.permissions);
}

bool read_record(const TSQ_JSON *item, ApiFriendRequest &entry)
{
    const TSQ_JSON *user = member(item, "user");
    return read(user, "name", entry.user_name) && read(user, "id", entry.user_id);
}

bool read_record(const TSQ_JSON *item, ApiUserSearchEntry &entry)
{
    return read(item, "name", entry.name) && read(item, "id", entry.user_id) &&
           read(item, "is_friend", entry.is_friend) && read(item, "is_friend_requested", entry.is_friend_requested);
}

template <typename Entry>
bool read_list(const TSQ_JSON *reply, uint32_t limit, std::vector<Entry> &entries)
{
    const TSQ_JSON *data = member(reply, "data", TSQ_JSONType::Array);
    entries.assign(std::min(TSQ_JSONArrayGetLength(data), limit), Entry{});
    for (uint32_t i = 0; i < entries.size(); i++)
        if (!read_record(TSQ_JSONArrayGetItem(data, i), entries[i]))
            return false;
    return data != nullptr;
}

// One poll of a slot. The endpoint states what it expects; while no reply is there, that changes nothing.
class Poll {
public:
    explicit Poll(ApiRequest &request) : request_{request}, body_{api_receive(request)} {}

    const TSQ_JSON *body() const { return body_; }
    bool answered(int32_t status) const { return request_.state == ApiState::Done && request_.status == status; }

    // True when the reply is there and has this status; any other fails the request.
    bool expect(int32_t status)
    {
        if (request_.state == ApiState::Done && request_.status != status)
            request_.state = ApiState::Failed;
        return request_.state == ApiState::Done;
    }

    // Fails the request unless its body could be read.
    bool require(bool well_formed)
    {
        if (!well_formed) {
            request_.state = ApiState::Failed;
            request_.status = MORVEK_ERR_BAD_REPLY;
            body_.reset();
        }
        return well_formed;
    }

    // True, with the slot's texts filled in, when the request failed.
    bool failed(bool in_server_words = false)
    {
        if (request_.state == ApiState::Failed)
            api_describe_failure(request_, in_server_words ? body() : nullptr);
        return request_.state == ApiState::Failed;
    }

private:
    ApiRequest &request_;
    Json body_;
};

template <typename Entry>
ApiState poll_list(ApiRequest &request, uint32_t limit, std::vector<Entry> &entries, bool in_server_words = false)
{
    Poll poll{request};
    if (poll.expect(HTTP_OK))
        poll.require(read_list(poll.body(), limit, entries));
    if (poll.failed(in_server_words))
        entries.clear();
    return request.state;
}

// A refusal leaves the request done, provided that it is one that we understand.
bool read_refusal(const TSQ_JSON *reply, bool &tfa_needed)
{
    const TSQ_JSON *codes = TSQ_JSONObjectGetItem(reply, "codes");
    bool understood = reply != nullptr;
    tfa_needed = false;
    for (uint32_t i = 0; i < TSQ_JSONArrayGetLength(codes) && !tfa_needed; i++) {
        const std::optional<std::string> type = json_string(TSQ_JSONArrayGetItem(codes, i), "type");
        understood = type.has_value();
        tfa_needed = type == "tfa_incorrect";
    }
    return understood;
}

void forget(SessionId &session_id)
{
    TSQ_SecureZero(session_id, sizeof session_id);
}

} // namespace

ApiState api_auth_poll(ApiRequest &request, bool &tfa_needed, SessionId &session_id)
{
    Poll poll{request};
    if (poll.answered(HTTP_TOO_MANY_REQUESTS))
        return request.state;
    if ((poll.answered(HTTP_UNAUTHORIZED) || poll.answered(HTTP_FORBIDDEN)) && read_refusal(poll.body(), tfa_needed)) {
        api_describe_failure(request, poll.body());
        return request.state;
    }

    if (poll.expect(HTTP_CREATED))
        poll.require(json_copy_string(poll.body(), "session_id", session_id));
    if (poll.failed(true)) {
        tfa_needed = false;
        forget(session_id);
    }
    return request.state;
}

ApiState api_saml_login_poll(ApiRequest &request, ApiSamlLogin &login)
{
    Poll poll{request};
    if (poll.answered(HTTP_OK) || poll.expect(HTTP_CREATED))
        poll.require(json_copy_string(poll.body(), "sso_url", login.sso_url) &&
                     json_copy_string(poll.body(), "saml_request_id", login.saml_request_id));
    if (poll.failed())
        login = {};
    return request.state;
}

ApiState api_saml_session_poll(ApiRequest &request, SessionId *session_id)
{
    Poll poll{request};
    if (poll.expect(HTTP_CREATED) && session_id)
        poll.require(json_copy_string(poll.body(), "session_id", *session_id));
    if (poll.failed() && session_id)
        forget(*session_id);
    return request.state;
}

ApiState api_team_machine_poll(ApiRequest &request, SessionId &session_id)
{
    Poll poll{request};
    if (poll.expect(HTTP_CREATED))
        poll.require(json_copy_string(member(poll.body(), "data"), "id", session_id));
    if (poll.failed(request.status == HTTP_UNAUTHORIZED))
        forget(session_id);
    return request.state;
}

ApiState api_me_poll(ApiRequest &request, ApiUser &user, Json &config, bool &policy_form)
{
    Poll poll{request};
    const TSQ_JSON *data = member(poll.body(), "data");
    if (poll.expect(HTTP_OK) && poll.require(read_record(data, user = {}))) {
        const TSQ_JSON *policies = member(data, "app_config_v2");
        const TSQ_JSON *settings = policies ? policies : member(data, "app_config");
        config.reset(settings ? TSQ_JSONDuplicate(settings) : TSQ_JSONObjectCreate());
        policy_form = policies != nullptr;
    }
    if (poll.failed())
        user = {};
    return request.state;
}

ApiState api_elevate_poll(ApiRequest &request)
{
    Poll poll{request};
    poll.expect(HTTP_CREATED);
    poll.failed(true);
    return request.state;
}

ApiState api_hosts_poll(ApiRequest &request, std::vector<ApiHostEntry> &hosts)
{
    return poll_list(request, MAX_HOSTS, hosts);
}

ApiState api_friendships_poll(ApiRequest &request, std::vector<ApiFriend> &friends)
{
    return poll_list(request, MAX_FRIENDS, friends);
}

ApiState api_friendship_permissions_poll(ApiRequest &request, ApiPermissions &permissions)
{
    Poll poll{request};
    if (poll.expect(HTTP_OK))
        poll.require(read_record(member(poll.body(), "data"), permissions = {}));
    if (poll.failed())
        permissions = {};
    return request.state;
}

ApiState api_friend_requests_poll(ApiRequest &request, std::vector<ApiFriendRequest> &requests)
{
    return poll_list(request, MAX_FRIEND_REQUESTS, requests);
}

ApiState api_users_search_poll(ApiRequest &request, std::vector<ApiUserSearchEntry> &users)
{
    return poll_list(request, MAX_SEARCH_RESULTS, users, true);
}

ApiState api_public_poll(ApiRequest &request, Json &document)
{
    Poll poll{request};
    if (poll.expect(HTTP_OK) && poll.require(poll.body()))
        document.reset(TSQ_JSONDuplicate(poll.body()));
    poll.failed();
    return request.state;
}

std::string user_tag(const char *name, uint32_t user_id)
{
    return format_text("%s#%u", name, user_id);
}
