#include "app/telemetry/session_report.h"

#include "app/state.h"
#include "app/telemetry/members.h"
#include "app/telemetry/requests.h"
#include "app/telemetry/statistics.h"
#include "core/config.h"
#include "core/environment.h"
#include "tesqua/file.h"
#include "tesqua/system.h"

namespace {

// By the value of "host_virtual_microphone".
constexpr const char *MICROPHONE_MODES[] = {"Disabled", "Enabled", "Persistent"};

// What the reports of both sides say. A side leaves empty what it does not know of the other.
struct Connection {
    uint32_t seconds;
    int32_t exit_code;
    std::string attempt_id;
    std::string channel;
    int32_t congestion_algorithm;
    std::string client_peer_id, host_peer_id;
    std::string client_name, host_name;
    uint32_t client_user_id, host_user_id;
};

Json begin_report(const Connection &connection)
{
    Json report{TSQ_JSONObjectCreate()};
    const ReportMembers members{report};
    members.number("duration", connection.seconds);
    members.text("host_peer_id", connection.host_peer_id);
    members.text("client_peer_id", connection.client_peer_id);
    members.text("attempt_id", connection.attempt_id);
    members.text("client_computer_name", connection.client_name);
    members.text("host_computer_name", connection.host_name);
    members.text("platform", API_PLATFORM);
    members.text("channel", connection.channel);
    members.number("congestion_algorithm", connection.congestion_algorithm);
    members.number("client_user_id", connection.client_user_id);
    members.number("host_user_id", connection.host_user_id);
    members.number("exit_code", connection.exit_code);
    return report;
}

std::string computer_name()
{
    std::string name = config_get_string(ConfigLayer::Effective, "host_name");
    return name.empty() ? TSQ_GetHostname() : name;
}

const char *session_or_null(const Secret &session)
{
    return session.empty() ? nullptr : session.c_str();
}

void add_features(const ReportMembers &features, const SessionUse &used)
{
    features.number("displays", 1 + used.screens[1] + used.screens[2]);
    features.flag("444", used.yuv444);
    features.flag("10bit", used.ten_bit);
    features.flag("h265", used.h265);
    features.flag("pen", used.pen);
    features.flag("gamepad", used.gamepad_report);
    features.flag("microphone", used.microphone);
}

void add_virtual_devices(const ReportMembers &members, const MorvekHostConfig &config, const SysInfo &system)
{
    auto microphone = static_cast<size_t>(config.virtual_microphone);
    members.flag("vusb_installed", system.vusb.installed);
    members.flag("vigem_installed", system.vigem_ok);
    members.flag("vusb_used", system.vusb.installed && config.gamepad_mode == GAMEPAD_MODE_VUSB);
    members.text("microphone_mode",
                 microphone < std::size(MICROPHONE_MODES) ? MICROPHONE_MODES[microphone] : "Unknown");
}

} // namespace

void telemetry_client_report(ApiRequest &request, const AppState &state, const ReportUser &user,
                             const ClientStatusEvent &status)
{
    const Json report = begin_report({
        .seconds = status.seconds,
        .exit_code = status.code,
        .attempt_id = status.attempt_id,
        .channel = state.channel,
        .congestion_algorithm = config_get_int(ConfigLayer::Effective, "network_cg_level"),
        // The crash handler's farewell may come after signaling has stopped.
        .host_peer_id = state.signaling ? signal_peer_for_attempt(state.signaling, status.attempt_id) : std::string{},
        .client_name = computer_name(),
        .host_name = config_get_string(ConfigLayer::Effective, "connection_name"),
        .client_user_id = user.id,
    });

    bool ended = status.kind == ClientStatusKind::Disconnected;
    if (ended) {
        add_features({report, "features_"}, state.used);
        telemetry_stats_to_json(report, metrics_rows(state.metrics), ALL_GUESTS, false);
        sysinfo_to_json(sysinfo_collect(), report, "client_");
    }
    api_event_post(request, config_api_host().c_str(), session_or_null(user.session),
                   ended ? "client_disconnect" : "p2p_client_complete", "conn_client", report);
    if (ended)
        TSQ_JSONWriteFile(join_path(state.data_folder, "metrics_client.json").c_str(), report);
}

void telemetry_host_report(ApiRequest &request, const HostingGuestReport &news, const SysInfo &system,
                           const char *data_folder)
{
    const MorvekGuest &guest = news.event.guest;
    const Json report = begin_report({
        .seconds = news.event.seconds,
        .exit_code = news.event.code,
        .attempt_id = guest.attempt_id,
        .channel = news.channel,
        .congestion_algorithm = news.config.cg_level,
        .client_peer_id = news.guest_peer_id,
        .host_peer_id = config_get_string(ConfigLayer::Effective, "app_host_peer_id"),
        .host_name = computer_name(),
        .client_user_id = guest.user_id,
        .host_user_id = news.user_id,
    });

    bool ended = news.event.change == HostGuestChange::Disconnected;
    const ReportMembers members{report};
    members.text("protocol", guest.transport == TransportKind::Qdp ? "QDP" : "SCTP");
    members.number(ended ? "remaining_guest_count" : "guest_count", news.guest_count);
    if (ended) {
        add_virtual_devices(members, news.config, system);
        telemetry_stats_to_json(report, metrics_rows(news.metrics), guest.user_id, true);
    }
    sysinfo_to_json(system, report, "host_");
    api_event_post(request, news.api_host.c_str(), session_or_null(news.session_id),
                   ended ? "host_disconnect" : "p2p_host_complete", "conn_host", report);

    if (ended && news.guest_count == 0) {
        telemetry_stats_to_json(report, metrics_rows(news.metrics), ALL_GUESTS, true);
        TSQ_JSONWriteFile(join_path(data_folder, "metrics_host.json").c_str(), report);
    }
}
