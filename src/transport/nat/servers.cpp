#include "transport/nat/servers.h"

#include "operator.h"

#include <charconv>
#include <ranges>

namespace {

constexpr size_t SERVERS_MAX = 10;

std::optional<NatServer> parse_server(std::string_view entry)
{
    const size_t at = entry.find('@');
    NatServer server{std::string{entry.substr(0, at)}};
    if (at != entry.npos) {
        const std::string_view port = entry.substr(at + 1);
        if (!port.empty() && std::from_chars(port.begin(), port.end(), server.port).ec != std::errc{})
            return std::nullopt;
    }
    return server.host.empty() ? std::nullopt : std::optional{server};
}

} // namespace

NatServers nat_parse_servers(std::string_view text, ForceRelay force_relay)
{
    NatServers servers{{{MORVEK_STUN_HOST, STUN_PORT, true}}};
    for (const auto entry : std::views::split(text, ',')) {
        const auto server = parse_server({entry.begin(), entry.end()});
        if (server && servers.list.size() < SERVERS_MAX && *server != NatServer{MORVEK_STUN_HOST})
            servers.list.push_back(*server);
    }
    if (servers.list.size() > 1)
        servers.force_relay = force_relay;
    return servers;
}
