// Turns the SDK's host events into notices for the user and replies to the guests.

#include "app/hosting/context.h"
#include "core/log.h"
#include "core/service_pipe.h"
#include "core/status.h"
#include "host/config_json.h"
#include "host/display/outputs.h"
#include "tesqua/json.h"

#include <cstdlib>

namespace {

// All that the SDK's queue holds. A guest that keeps it full must not keep the hosting lock held for ever.
constexpr int EVENTS_PER_PASS = 100;

std::string display_list_json()
{
    std::vector<DisplayOutput> outputs = display_adapter_get_all();
    Json list{TSQ_JSONArrayCreate(static_cast<uint32_t>(outputs.size()))};

    uint32_t index = 0;
    for (const DisplayOutput &output : outputs) {
        Json entry{TSQ_JSONObjectCreate()};
        json_set_string(entry, "name", output.name);
        json_set_string(entry, "adapterName", output.adapter);
        json_set_string(entry, "id", output.id);
        TSQ_JSONArraySetItem(list, index++, entry.release());
    }
    return json_text(list);
}

// A guest that only watches has no way to paste, and no business with the clipboard.
bool may_set_clipboard(const HostingContext &context, const MorvekGuest &guest)
{
    return context.clipboard_share && (guest.owner || guest.perms.keyboard || guest.perms.mouse);
}

void handle_owner_request(HostingRun &run, UserDataId id, const std::string &text)
{
    if (id == UserDataId::Settings) {
        hosting_push_event(run.context, HostingSettings{host_config_from_json(text.c_str(), run.context.host_config)});
    } else if (id == UserDataId::KickGuest) {
        if (long guest_id = std::strtol(text.c_str(), nullptr, 10); guest_id >= 1)
            MorvekHostKickGuest(run.sdk, static_cast<uint32_t>(guest_id), MORVEK_END_KICKED);
    } else if (id == UserDataId::SecureAttention) {
        process_send_sas();
    }
}

void handle_event(HostingRun &run, const HostUserDataEvent &event)
{
    const MorvekGuest &guest = event.guest;
    std::string text = MorvekTakeText(run.sdk, event.serial);

    switch (UserDataId id{event.id}) {
    case UserDataId::Chat:
        host_broadcast_user_data(run, id, format_text("%s: %s", guest.name, text.c_str()));
        break;
    case UserDataId::Clipboard:
        if (may_set_clipboard(run.context, guest))
            hosting_push_event(run.context, HostingClipboard{std::move(text)});
        break;
    case UserDataId::SettingsRequest:
        hosting_send(run, guest, UserDataId::Settings, host_config_to_json(run.context.host_config, HOST_OS_WINDOWS));
        run.settings_asked = true;
        break;
    case UserDataId::DisplaysRequest:
        hosting_send(run, guest, UserDataId::Displays, display_list_json());
        break;
    default:
        if (guest.owner)
            handle_owner_request(run, id, text);
    }
}

std::string log_about(const MorvekGuest &guest, const std::string &news)
{
    std::string line = format_text("%s#%u %s", guest.name, guest.user_id, news.c_str());
    app_log_event(LOG_INFO, "%s", line.c_str());
    return line;
}

void welcome_guest(HostingRun &run, const MorvekGuest &guest)
{
    HostPipelineStatus status = hosting_status(run).pipeline;
    if (status.guest_count == 1)
        metrics_reset(run.metrics);

    const char *advice = status.display == DisplayStatus::Normal
                             ? "Toggle input at any time from the app."
                             : "WARNING: Privacy mode is not enabled. Click here for details.";
    hosting_push_event(run.context, HostingNotice{log_about(guest, "connected."), advice});

    if (!run.context.watermark.empty())
        hosting_send(run, guest, UserDataId::Watermark, run.context.watermark);
}

void report_guest(HostingRun &run, const HostGuestEvent &event)
{
    const HostingContext &context = run.context;
    if (!context.reporter.on_guest_changed)
        return;
    context.reporter.on_guest_changed({.event = event,
                                       .guest_peer_id = signal_peer_for_attempt(run.signal, event.guest.attempt_id),
                                       .guest_count = static_cast<uint32_t>(hosting_connected_guests(run).size()),
                                       .api_host = context.api_host,
                                       .session_id = context.session_id,
                                       .user_id = context.user_id,
                                       .channel = context.channel,
                                       .config = context.host_config,
                                       .metrics = run.metrics},
                                      context.reporter.opaque);
}

void handle_event(HostingRun &run, const HostGuestEvent &event)
{
    signal_conn_update(run.signal, run.sdk);
    report_guest(run, event);

    bool disconnected = event.change == HostGuestChange::Disconnected;
    if (disconnected)
        hosting_push_event(run.context, HostingNotice{"", log_about(event.guest, "disconnected.")});
    else if (event.code == MORVEK_OK)
        welcome_guest(run, event.guest);
    else
        log_about(event.guest, format_text("failed to connect (%d).", event.code));

    if (disconnected || event.code != MORVEK_OK)
        signal_set_peer(run.signal, event.guest.attempt_id, nullptr);
    hosting_push_event(run.context, HostingGuestChange{event.guest, event.code, disconnected});
}

void handle_event(HostingRun &run, const MorvekCandidate &candidate)
{
    signal_candex(run.signal, candidate);
}

} // namespace

void host_process_events(HostingRun &run)
{
    MorvekHostEvent event;
    for (int i = 0; i < EVENTS_PER_PASS && MorvekHostNextEvent(run.sdk, &event); i++)
        std::visit([&](const auto &body) { handle_event(run, body); }, event);

    const HostingReporter &reporter = run.context.reporter;
    if (std::exchange(run.settings_asked, false) && reporter.on_settings_asked)
        reporter.on_settings_asked(reporter.opaque);
}
