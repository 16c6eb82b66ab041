// Talks to the backend as the application does: api_probe FOLDER SETTINGS
// Each input line is a JSON array of a call's name and its arguments. The request is polled to its end and answered
// with a line "= {...}" holding the slot and the poll's output. The outputs last from call to call, as an owner's do.

#include "core/config.h"
#include "core/endpoints.h"
#include "core/environment.h"
#include "core/log.h"
#include "core/proxy.h"
#include "tesqua/http.h"
#include "tesqua/text.h"
#include "tesqua/time.h"

#include <iostream>
#include <map>
#include <sstream>

namespace {

ApiRequest request;
Json command;

SessionId session;
bool tfa_needed;
ApiSamlLogin saml;
ApiUser user;
Json config;
bool policy_form;
ApiPermissions permissions;
Json document;
std::vector<ApiHostEntry> hosts;
std::vector<ApiFriend> friends;
std::vector<ApiFriendRequest> friend_requests;
std::vector<ApiUserSearchEntry> found;

const char *text(uint32_t index)
{
    return TSQ_JSONGetStringPtr(TSQ_JSONArrayGetItem(command, index));
}

int32_t number(uint32_t index)
{
    int32_t value = 0;
    TSQ_JSONGetInt(TSQ_JSONArrayGetItem(command, index), &value);
    return value;
}

std::string row(const auto &...fields)
{
    std::ostringstream out;
    ((out << fields << '|'), ...);
    return out.str();
}

std::string describe(const ApiPermissions &p)
{
    return row(p.gamepad, p.keyboard, p.mouse, p.skip_approval);
}

std::string describe(const ApiHostEntry &h)
{
    return row(h.user_id, h.user_name, h.team_id, h.players, h.name, h.event_name, h.peer_id, h.build, h.self,
               h.guest_access);
}

std::string describe(const ApiFriend &f)
{
    return row(f.user_id, f.user_name) + describe(f.permissions);
}

std::string describe(const ApiFriendRequest &r)
{
    return row(r.user_id, r.user_name);
}

std::string describe(const ApiUserSearchEntry &u)
{
    return row(u.user_id, u.name, u.is_friend, u.is_friend_requested);
}

template <typename Entry>
std::string poll_list(ApiState (*poll)(ApiRequest &, std::vector<Entry> &), std::vector<Entry> &entries)
{
    poll(request, entries);
    std::string rows;
    for (const Entry &entry : entries)
        rows += describe(entry) + '\n';
    return rows;
}

std::string poll_saml_login()
{
    api_saml_login_poll(request, saml);
    return row(saml.sso_url, saml.saml_request_id);
}

std::string poll_me()
{
    if (api_me_poll(request, user, config, policy_form) == ApiState::Done)
        config_apply_remote(config, {.clear = true, .policy_form = policy_form});
    return row(user.id, user.name, user.team_id, user.cohort_channel, user.is_gateway_enabled, user.is_saml,
               user.has_tfa, user.can_upgrade_session, user.can_downgrade_session,
               config_get_int(ConfigLayer::Effective, "encoder_bitrate"));
}

template <int32_t STATUS>
std::string poll_status()
{
    api_request_poll(request, STATUS);
    return {};
}

struct Call {
    void (*start)(const char *host);
    std::string (*poll)();
};

// clang-format off
const std::map<std::string, Call> CALLS = {
    {"auth", {[](auto host) { api_auth_start(request, host, text(1), text(2), text(3), text(4)); },
              [] { api_auth_poll(request, tfa_needed, session); return row(tfa_needed, session); }}},
    {"saml_login", {[](auto host) { api_saml_login_start(request, host, text(1)); }, poll_saml_login}},
    {"saml_elevate", {[](auto host) { api_saml_elevate_start(request, host, text(1)); }, poll_saml_login}},
    {"saml_session", {[](auto host) { api_saml_session_start(request, host, text(1), text(2), text(3)); },
                      [] { api_saml_session_poll(request, text(1) ? nullptr : &session); return row(session); }}},
    {"team_machine", {[](auto host) { api_team_machine_start(request, host, text(1), text(2)); },
                      [] { api_team_machine_poll(request, session); return row(session); }}},
    {"me", {[](auto host) { api_me_start(request, host, text(1)); }, poll_me}},
    {"elevate", {[](auto host) { api_elevate_start(request, host, text(1), text(2), text(3)); },
                 [] { api_elevate_poll(request); return row(); }}},
    {"downgrade", {[](auto host) { api_downgrade_start(request, host, text(1)); }, poll_status<204>}},
    {"logout", {[](auto host) { api_logout_start(request, host, text(1)); }, poll_status<204>}},
    {"confirm", {[](auto host) { api_confirmation_email_start(request, host, text(1)); }, poll_status<204>}},
    {"hosts", {[](auto host) { api_hosts_start(request, host, text(1)); },
               [] { return poll_list(api_hosts_poll, hosts); }}},
    {"friends", {[](auto host) { api_friendships_start(request, host, text(1)); },
                 [] { return poll_list(api_friendships_poll, friends); }}},
    {"permit", {[](auto host) { api_friendship_permissions_start(request, host, text(1), number(2),
                                                                 {.keyboard = true, .skip_approval = true}); },
                [] { api_friendship_permissions_poll(request, permissions); return describe(permissions); }}},
    {"unfriend", {[](auto host) { api_unfriend_start(request, host, text(1), number(2)); }, poll_status<204>}},
    {"requests", {[](auto host) { api_friend_requests_start(request, host, text(1), FriendDirection{number(2)}); },
                  [] { return poll_list(api_friend_requests_poll, friend_requests); }}},
    {"ask", {[](auto host) { api_friend_request_send(request, host, text(1), number(2)); }, poll_status<201>}},
    {"answer", {[](auto host) { api_friend_request_answer(request, host, text(1), number(2), number(3)); },
                poll_status<204>}},
    {"search", {[](auto host) { api_users_search_start(request, host, text(1), text(2)); },
                [] { return poll_list(api_users_search_poll, found); }}},
    {"public", {[](auto) { api_public_get(request, text(1)); },
                [] { api_public_poll(request, document); return json_text(document); }}},
};
// clang-format on

void run(const Call &call)
{
    call.start(config_api_host().c_str());
    std::string output;
    while (request.state == ApiState::Running) {
        TSQ_Sleep(1);
        output = call.poll();
    }

    const Json result{TSQ_JSONObjectCreate()};
    json_set_bool(result, "done", request.state == ApiState::Done);
    json_set_int(result, "status", request.status);
    json_set_string(result, "title", request.code_text);
    json_set_string(result, "message", request.message);
    json_set_string(result, "output", output);
    const std::string again = call.poll();
    json_set_bool(result, "idle", request.state == ApiState::Idle && again == output);
    std::cout << "= " + json_text(result) + '\n' << std::flush;
}

} // namespace

int main(int, char **argv)
{
    const auto setting = [](StringKey key) { return config_get_string(ConfigLayer::Effective, key); };
    log_attach(argv[1], nullptr, nullptr);
    config_create();
    config_load(argv[1], argv[2]);
    proxy_resolve(setting("app_proxy_scheme").c_str(), setting("app_proxy_address").c_str(),
                  setting("app_proxy_path").c_str(),
                  static_cast<uint16_t>(config_get_int(ConfigLayer::Effective, "app_proxy_port")));
    api_set_device_id(secure_device_id(argv[1]));
    TSQ_HttpAsyncCreate(64);
    app_log(LOG_INFO, "Ready");

    for (std::string line; std::getline(std::cin, line);) {
        command = json_parse(line);
        run(CALLS.at(text(0)));
    }
    TSQ_HttpAsyncDestroy();
    log_detach();
}
