// The start and the end of a connection to a host. Each happens exactly once, whatever ends it.
#include "app/frame.h"
#include "app/state.h"
#include "core/config.h"

namespace {

void forget_use(SessionUse &used)
{
    for (std::atomic<bool> &screen : used.screens)
        screen = false;
    used.h265 = used.yuv444 = used.ten_bit = used.pen = used.gamepad_report = used.microphone = false;
}

void connection_began(AppState &state)
{
    metrics_reset(state.metrics);
    window_push_event(state.windows[MAIN_WINDOW], WindowEventConnected{});
    web_ui_send_connection_status(state, CLIENT_CONNECTED);
    TSQ_AppSetInputMode(state.app, TSQ_INPUT_MODE_NO_GRAB);
    TSQ_WindowSetFullscreen(state.app, MAIN_WINDOW, !config_get_bool(ConfigLayer::Effective, "client_windowed"));
    TSQ_AppEnableGlobalHotkeys(state.app, false);
    telemetry_connection_began(state);
    forget_use(state.used);
}

void connection_ended(AppState &state, int32_t code)
{
    window_push_event(state.windows[MAIN_WINDOW], WindowEventDisconnected{code});
    web_ui_send_connection_status(state, code);
    telemetry_connection_ended(state, code);
    state.connection.set({.status = state.connection.get().status});
    MorvekClientDisconnect(state.client);

    TSQ_AppSetCursorImage(state.app, nullptr, 0, 0, 0);
    TSQ_WindowSetFullscreen(state.app, MAIN_WINDOW, false);
    for (uint8_t screen = MAIN_WINDOW + 1; screen < WINDOW_COUNT; screen++)
        client_window_close(state, screen);

    state.wintab.reset();
    TSQ_AppSetPenEnabled(state.app, false);
    TSQ_AppEnableGlobalHotkeys(state.app, true);
    TSQ_AppSetRelativeMouse(state.app, false);
    TSQ_AppShowCursor(state.app, true);

    config_save_json(state.data_folder);
    signal_clear(state.signaling);
}

} // namespace

void app_window_status(AppState &state)
{
    ConnectionView view = state.connection.get();
    int32_t status = MorvekClientGetStatus(state.client, &view.status);
    state.connection.set(view);

    bool was_connected = state.connected();
    bool failed = status != CLIENT_CONNECTED && status != CLIENT_IDLE && status != CLIENT_CONNECTING;
    if (status == CLIENT_CONNECTED && !was_connected)
        connection_began(state);
    else if (failed || (was_connected && status != CLIENT_CONNECTED))
        connection_ended(state, status);
    state.client_status = status;
}
