#include "app/web/web_ui.h"

#include "app/state.h"
#include "app/tray.h"
#include "app/update/build_server.h"
#include "core/config.h"
#include "core/process.h"
#include "core/secure.h"
#include "core/status.h"
#include "tesqua/file.h"
#include "tesqua/system.h"
#include "tesqua/webview.h"

namespace {

void send_to_page(AppState &state, const char *text)
{
    TSQ_WebViewSendText(state.app, MAIN_WINDOW, text);
}

// The bridge hands out the session, and its script is in every document that a link or a redirect leads the view to.
bool is_own_page(const char *address)
{
    return starts_with_nocase(address, build_server_url("/"));
}

// An empty session signs out.
void change_session(AppState &state, const Secret &session)
{
    if (session.empty())
        TSQ_DeleteFile(join_path(state.data_folder, SESSION_FILE).c_str());
    else
        secure_write_session(state.data_folder, session.c_str());

    if (state.hosting) {
        host_session_stop(*state.hosting, MORVEK_END_HOST_STOPPED);
        hosting_set_session_id(*state.hosting, "");
    }

    WindowEventPageSession event;
    copy_text(event.id, session.view());
    window_push_event(state.windows[MAIN_WINDOW], event);
}

// What concerns the session or a connection goes through the window's queue, all of it, and so keeps its order.
void run_command(AppState &state, const WebViewCommand &command)
{
    switch (command.kind) {
    case WEBVIEW_CMD_QUIT:
        return app_tray_command(state, TRAY_QUIT);
    case WEBVIEW_CMD_RESTART:
        return app_tray_command(state, TRAY_RESTART);
    case WEBVIEW_CMD_LOG:
        return log_write(command.level, command.text.c_str());
    case WEBVIEW_CMD_CONNECT:
        return window_push_event(state.windows[MAIN_WINDOW], command.target);
    case WEBVIEW_CMD_CONNECT_CANCEL:
        return window_push_event(state.windows[MAIN_WINDOW], WindowEventPageCancel{});
    case WEBVIEW_CMD_SESSION_START:
    case WEBVIEW_CMD_SESSION_END:
        return change_session(state, command.text);
    }
}

void follow_updater(AppState &state, WebUi &web)
{
    std::optional<WebUiStatus> status = web.updater.take_status();
    if (!status)
        return;

    web.unavailable = status->page_url.empty();
    if (web.unavailable)
        return window_push_event(state.windows[MAIN_WINDOW], WindowEventPageRetry{status->next_check});

    app_log(LOG_INFO, "Navigating WebView to %s and will check for an update at %s", status->page_url.c_str(),
            log_time_text(status->next_check).c_str());
    TSQ_WebViewNavigate(state.app, MAIN_WINDOW, status->page_url.c_str(), true);
}

} // namespace

void web_ui_start(AppState &state)
{
    bool unprivileged = !process_is_system();
    bool wanted = unprivileged && config_get_bool(ConfigLayer::Effective, "client_web_ui");
    app_log(LOG_INFO, "unprivileged_user=%d enable_webview=%d", unprivileged, wanted);
    if (!wanted)
        return;

    if (TSQ_WindowCreateWebView(state.app, MAIN_WINDOW, join_path(state.data_folder, "webview-data").c_str(), false)) {
        state.web_ui = std::make_unique<WebUi>(state, config_get_string(ConfigLayer::Effective, "app_ui_channel"));
    } else {
        TSQ_MessageBox("Webview Failure", "Morvek failed to initialize the WebView");
        app_log(LOG_INFO, "Failed to instantiate WebView! Falling back to old UI.");
    }
}

void web_ui_stop(AppState &state)
{
    log_set_page_ready(false);
    state.web_ui.reset();
    TSQ_WindowDestroyWebView(state.app, MAIN_WINDOW);
}

void web_ui_event(AppState &state, const TSQ_Event &event)
{
    WebUi *web = state.web_ui.get();
    if (web && event.type == TSQ_EVENT_WEBVIEW_READY) {
        web->page_ready = true;
        log_set_page_ready(true);
    }
    if (!web || !web->page_ready)
        return;

    if (event.type == TSQ_EVENT_FOCUS) {
        send_to_page(state, event.focus ? "morvek_window_focus;true" : "morvek_window_focus;false");
    } else if (event.type == TSQ_EVENT_WEBVIEW_TEXT && is_own_page(event.webview.source)) {
        if (const Secret reply = webview_answer(web->bridge, event.webview.text); !reply.empty())
            send_to_page(state, reply.c_str());
    }
}

void app_webview_status(AppState &state)
{
    if (!state.web_ui)
        return;
    WebUi &web = *state.web_ui;

    for (const WebViewCommand &command : std::exchange(web.bridge.commands, {}))
        run_command(state, command);
    follow_updater(state, web);
    for (const std::string &message : log_take_page_messages())
        send_to_page(state, message.c_str());

    bool show = web.page_ready && !web.unavailable && !state.connected();
    if (std::exchange(web.shown, show) != show)
        TSQ_WebViewShow(state.app, MAIN_WINDOW, show);
}

void web_ui_send_connection_status(AppState &state, int32_t status)
{
    if (state.web_ui)
        send_to_page(state, format_text("morvek_connection_status;%d", status).c_str());
}
