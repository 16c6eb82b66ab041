// The application as the user interface sees it, and the requests that it makes.
#include "app/apply_config.h"
#include "app/window/thread.h"
#include "core/config.h"
#include "host/config_json.h"
#include "tesqua/text.h"

namespace {

std::string text_of(const UiArgument &argument)
{
    auto *text = std::get_if<std::string_view>(&argument);
    return std::string{text ? *text : ""};
}

void refresh_streams(MorvekInstance *client)
{
    MorvekClientSendUserData(client, UserDataId::SettingsRequest, "");
    MorvekClientSendUserData(client, UserDataId::DisplaysRequest, "");
}

void request_screen(WindowThread &thread, UiScreenRequest request)
{
    TSQ_AppSetInputMode(thread.state.app, TSQ_INPUT_MODE_NO_GRAB);
    app_post_command(thread.window, {APP_CMD_SCREEN, request.screen, request.open});
}

void send_stream_settings(WindowThread &thread, const MorvekHostConfig &settings)
{
    MorvekInstance *client = thread.state.client;
    TSQ_AppSetInputMode(thread.state.app, TSQ_INPUT_MODE_NO_GRAB);
    MorvekClientSendUserData(client, UserDataId::Settings, host_config_to_json(settings, HOST_OS_NONE).c_str());
    refresh_streams(client);
}

void open_url(WindowThread &thread, std::string_view url)
{
    AppCommand command{APP_CMD_OPEN_URL, thread.index};
    copy_text(command.url, url);
    app_post_command(thread.window, command);
}

void take_features(WindowThread &thread, const FeatureSet &features)
{
    AppState &state = thread.state;
    state.features = features;
    if (features.web_ui || !state.web_ui)
        return thread.post(APP_CMD_HOTKEYS);

    config_set_bool(ConfigLayer::User, "client_web_ui", 0, false);
    app_apply_config(state, *thread.ui, true);
    thread.post(APP_CMD_RESTART);
}

void app_ui_callback(void *data, UiCallbackCode code, const UiArgument &argument)
{
    auto &thread = *static_cast<WindowThread *>(data);
    AppState &state = thread.state;

    switch (code) {
    case UI_CB_CHAT_SEND:
        MorvekClientSendUserData(state.client, UserDataId::Chat, text_of(argument).c_str());
        return;
    case UI_CB_CLIPBOARD_COPY:
        return app_set_clipboard(state, text_of(argument).c_str());
    case UI_CB_HOTKEYS_APPLY:
        return thread.post(APP_CMD_HOTKEYS, std::holds_alternative<bool>(argument) && std::get<bool>(argument));
    case UI_CB_HOTKEYS_RESET:
        state.hotkeys = default_hotkeys;
        return thread.post(APP_CMD_HOTKEYS, true);
    case UI_CB_HOTKEYS_OFF:
        return thread.post(APP_CMD_HOTKEYS_OFF);
    case UI_CB_DISCONNECT:
    case UI_CB_QUIT:
        return thread.post(APP_CMD_CLOSE, code == UI_CB_QUIT);
    case UI_CB_WINDOW_MODE:
        return thread.post(APP_CMD_WINDOW_MODE);
    case UI_CB_RESTART:
        return thread.post(APP_CMD_RESTART);
    case UI_CB_TEXT_INPUT_ON:
    case UI_CB_TEXT_INPUT_OFF:
        return; // Windows raises its on-screen keyboard by itself.
    case UI_CB_SOUND_TOGGLE:
        state.playback.muted = !state.playback.muted;
        return;
    case UI_CB_SETTINGS_SAVE:
    case UI_CB_SETTINGS_APPLY:
        return app_apply_config(state, *thread.ui, code == UI_CB_SETTINGS_SAVE);
    case UI_CB_SCREEN:
        if (auto *request = std::get_if<UiScreenRequest>(&argument))
            request_screen(thread, *request);
        return;
    case UI_CB_STREAMS_REFRESH:
        return refresh_streams(state.client);
    case UI_CB_STREAM_SETTINGS:
        if (auto *settings = std::get_if<MorvekHostConfig>(&argument))
            send_stream_settings(thread, *settings);
        return;
    case UI_CB_KICK_GUEST:
        if (auto *guest = std::get_if<MorvekGuest>(&argument))
            MorvekClientSendUserData(state.client, UserDataId::KickGuest, std::to_string(guest->id).c_str());
        return;
    case UI_CB_CTRL_ALT_DEL:
        MorvekClientSendUserData(state.client, UserDataId::SecureAttention, "");
        return;
    case UI_CB_OPEN_URL:
        return open_url(thread, text_of(argument));
    case UI_CB_FEATURES:
        if (auto *features = std::get_if<FeatureSet>(&argument))
            take_features(thread, *features);
        return;
    }
}

} // namespace

UiContext ui_context_build(WindowThread &thread)
{
    AppState &state = thread.state;
    ConnectionView connection = state.connection.get();
    UiContext context{
        .client = state.client,
        .hosting = state.hosting,
        .signaling = state.signaling,
        .callback = app_ui_callback,
        .callback_data = &thread,
        .data_folder = state.data_folder,
        .connected = state.connected() || state.started_with_session,
        .overlay_enabled = config_get_bool(ConfigLayer::Effective, "client_overlay"),
        .windowed = !TSQ_WindowIsFullscreen(state.app, thread.index),
        .sound_muted = state.playback.muted,
        .foreground = TSQ_AppIsActive(state.app),
        .client_port = state.client_port,
        .window_index = thread.index,
        .host_settings = &thread.host_settings,
        .host_os = thread.window.host_os,
        .host_displays = thread.host_displays,
        .client_status = connection.status,
        .gamepad_maps = &state.gamepad_map_table,
        .hotkeys = &state.hotkeys,
        .features = state.features,
    };
    copy_text(context.host_watermark, connection.watermark);
    for (uint8_t i = 0; i < WINDOW_COUNT; i++)
        context.windows_running[i] = state.windows[i].running;
    return context;
}
