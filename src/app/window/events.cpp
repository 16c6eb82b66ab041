// A window thread's side of its event queue.
#include "app/apply_config.h"
#include "app/hotkeys.h"
#include "app/pen.h"
#include "app/window/thread.h"
#include "core/config.h"
#include "core/endpoints.h"
#include "core/status.h"
#include "host/config_json.h"
#include "tesqua/json.h"
#include "tesqua/text.h"

namespace {

constexpr double WARNING_MS = 10'000;
constexpr double DETACHED_NOTICE_MS = 2'000;

void take_chat_line(WindowThread &thread, std::string_view line)
{
    if (line.starts_with('!'))
        overlay_chat_push(*thread.ui, ChatKind::Alert, line.substr(1), false);
    else if (line.starts_with('@'))
        overlay_chat_push(*thread.ui, ChatKind::Announcement, line.substr(1), false);
    else
        overlay_chat_push(*thread.ui, ChatKind::Message, line, true);
}

void take_host_settings(WindowThread &thread, const char *json)
{
    int32_t host_os = 0;
    thread.host_settings = host_config_from_json(json, config_get_host_config(), &host_os);
    thread.window.host_os = host_os;
    thread.window.host_virtual_tablet = thread.host_settings.virtual_tablet;
    app_update_pen(thread.state);
}

// Empty unless every entry is whole.
std::vector<HostDisplay> parse_displays(const char *json)
{
    Json list = json_parse(json);
    std::vector<HostDisplay> displays(TSQ_JSONArrayGetLength(list));
    for (uint32_t i = 0; i < displays.size(); i++) {
        const TSQ_JSON *item = TSQ_JSONArrayGetItem(list, i);
        HostDisplay &display = displays[i];
        if (!json_copy_string(item, "name", display.name) ||
            !json_copy_string(item, "adapterName", display.adapter_name) || !json_copy_string(item, "id", display.id))
            return {};
    }
    return displays;
}

void take_user_data(WindowThread &thread, UserDataId id, const char *text)
{
    if (id == UserDataId::Chat)
        take_chat_line(thread, text);
    else if (id == UserDataId::Settings)
        take_host_settings(thread, text);
    else if (id == UserDataId::Displays)
        thread.host_displays = parse_displays(text);
}

void take_status(WindowThread &thread, const ClientStatusEvent &status)
{
    telemetry_client_status(thread.state, {static_cast<uint32_t>(ui_user(*thread.ui).id), ui_session(*thread.ui)},
                            status);
    if (status.code == MORVEK_ERR_SIGNAL_PRECONDITION)
        ui_refresh_account(*thread.ui);
    if (status.kind == ClientStatusKind::Disconnected)
        signal_set_peer(thread.state.signaling, status.attempt_id, nullptr);
}

void handle(WindowThread &thread, const WindowEventInput &input)
{
    imgui_feed_event(*thread.glue, input.event, input.pad);
}

void handle(WindowThread &thread, const WindowEventClient &client)
{
    if (auto *data = std::get_if<ClientUserDataEvent>(&client.event))
        take_user_data(thread, data->id, client.text);
    else if (auto *video = std::get_if<VideoPausedMessage>(&client.event))
        overlay_set_paused(*thread.ui, video->paused);
    else if (auto *status = std::get_if<ClientStatusEvent>(&client.event); status && thread.index == MAIN_WINDOW)
        take_status(thread, *status);
}

void handle(WindowThread &thread, const WindowEventConnected &)
{
    thread.slow_network_shown = false;
    thread.no_444_shown = false;
    thread.clear_background = true;
    app_apply_immersive(thread.state, config_get_int(ConfigLayer::Effective, "client_immersive"));
    TSQ_AppStayAwake(thread.state.app, true);
    ui_context_build(thread).request(UI_CB_STREAMS_REFRESH);
}

void handle(WindowThread &thread, const WindowEventDisconnected &end)
{
    notice_clear(*thread.ui);
    if (end.code != CLIENT_IDLE)
        notice_connection_failure(*thread.ui, end.code);

    app_apply_immersive(thread.state, IMMERSIVE_OFF);
    TSQ_AppStayAwake(thread.state.app, false);
    config_unset(ConfigLayer::Link, "client_immersive");
    if (thread.state.started_with_session)
        thread.post(APP_CMD_CLOSE, true);
}

void handle(WindowThread &thread, const WindowEventLog &log)
{
    ui_console_append(*thread.ui, log.line);
}

void handle(WindowThread &thread, const WindowEventConnect &)
{
    ui_connect(*thread.ui, ui_context_build(thread), nullptr, nullptr, nullptr);
}

void handle(WindowThread &thread, const WindowEventCursorDetached &)
{
    if (thread.state.connected())
        notice_show(*thread.ui, {.kind = NoticeKind::Information,
                                 .duration_ms = DETACHED_NOTICE_MS,
                                 .text = "Mouse cursor has been detached."});
}

void handle(WindowThread &thread, const WindowEventStatus &status)
{
    const HostingGuestChange &change = status.change;
    if (change.code < 0 && change.code != MORVEK_ERR_GUEST_LEFT)
        notice_error_code(
            *thread.ui, change.code, "Guest connection failure.",
            format_text("%s#%u had a problem with their connection", change.guest.name, change.guest.user_id));
}

void handle(WindowThread &thread, const WindowEventNotice &notice)
{
    notice_show(*thread.ui, {.kind = notice.kind,
                             .duration_ms = static_cast<double>(notice.duration_ms),
                             .title = notice.title,
                             .text = notice.text});
}

void handle(WindowThread &thread, const WindowEventWarning &event)
{
    const char *text = event.warning == OverlayWarning::PrivacyMode
                           ? "Privacy mode has encountered a display error and is inactive.\n"
                             "Try reconnecting, otherwise contact us if this message persists."
                           : "The host is using software encoding.\nExpect degraded performance and quality.";
    overlay_set_warning(*thread.ui, event.warning, event.raised ? text : "", WARNING_MS);
}

void handle(WindowThread &thread, const WindowEventPageConnect &target)
{
    if (int32_t code =
            ui_connect(*thread.ui, ui_context_build(thread), target.peer_id, target.host_name, target.secret))
        web_ui_send_connection_status(thread.state, code);
}

void handle(WindowThread &thread, const WindowEventPageCancel &)
{
    signal_offer_cancel(thread.state.signaling, thread.state.client);
    web_ui_send_connection_status(thread.state, MORVEK_OK);
}

void handle(WindowThread &thread, const WindowEventPageSession &session)
{
    ui_set_session(*thread.ui, session.id);
    if (*session.id != '\0')
        return app_apply_config(thread.state, *thread.ui, true);

    thread.state.features = FeatureSet{};
    thread.post(APP_CMD_HOTKEYS);
}

void handle(WindowThread &thread, const WindowEventPageRetry &retry)
{
    ui_set_page_retry(*thread.ui, retry.deadline);
}

} // namespace

void client_window_events(WindowThread &thread)
{
    while (auto event = queue_pop<WindowEvent>(thread.window.events))
        std::visit([&](const auto &content) { handle(thread, content); }, *event);
}
