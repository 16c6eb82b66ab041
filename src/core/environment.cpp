#include "core/environment.h"

#include "core/config.h"

#include <algorithm>

namespace {

constexpr const char *ENVIRONMENTS[] = {MORVEK_ENVIRONMENTS};

// The session id is sent to these hosts, so a setting can only choose among ours.
std::string current_domain()
{
    std::string domain = config_get_string(ConfigLayer::Effective, "app_environment");
    return std::ranges::count(ENVIRONMENTS, domain) ? domain : ENVIRONMENTS[0];
}

bool is_host_name_character(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool is_our_host(const std::string &host)
{
    const auto inside = [&](const char *domain) {
        const std::string suffix = std::string{"."} + domain;
        return host.ends_with(suffix) && host.find(suffix) == host.size() - suffix.size();
    };
    return std::ranges::all_of(host, is_host_name_character) && std::ranges::any_of(ENVIRONMENTS, inside);
}

} // namespace

std::span<const char *const> config_environments()
{
    return ENVIRONMENTS;
}

std::string config_api_host()
{
    return MORVEK_API_PREFIX + current_domain();
}

std::string config_ws_host()
{
    std::string host = config_get_string(ConfigLayer::Effective, "ws_host");
    return is_our_host(host) ? host : MORVEK_SIGNALING_PREFIX + current_domain();
}
