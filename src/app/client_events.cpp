// What the host sends besides pictures and sound.
#include "app/component/hotkey_text.h"
#include "app/frame.h"
#include "app/state.h"
#include "core/config.h"
#include "host/pipeline.h"
#include "operator.h"
#include "tesqua/text.h"

#include <cstdlib>

namespace {

constexpr uint32_t NOTICE_MS = 5'000;
constexpr int32_t APP_FLAG_RELATIVE_MODE_EXPLAINED = 1;
constexpr uint16_t MOTOR_8_TO_16_BITS = 257;

void explain_relative_mode_once(AppState &state, uint8_t window)
{
    int32_t flags = config_get_int(ConfigLayer::Effective, "app_flags");
    if (flags & APP_FLAG_RELATIVE_MODE_EXPLAINED)
        return;
    window_push_notice(state.windows[window], NoticeKind::Information, NOTICE_MS,
                       "You have entered relative mouse mode.",
                       format_text("The cursor is locked to the Morvek window.You can leave relative mouse mode at any "
                                   "time by using the detach hotkey %s.",
                                   hotkey_text_format(state.hotkeys[HOTKEY_DETACH]).c_str()));
    config_set_int(ConfigLayer::User, "app_flags", 0, flags | APP_FLAG_RELATIVE_MODE_EXPLAINED);
}

void handle(AppState &state, const ClientCursorEvent &event)
{
    const MorvekCursor &cursor = event.cursor;
    bool captured = cursor.relative || cursor.hidden;
    if (captured)
        explain_relative_mode_once(state, cursor.stream);

    std::vector<uint8_t> image = MorvekTakeBuffer(state.client, event.serial);
    if (!image.empty())
        TSQ_AppSetCursorImage(state.app, image.data(), image.size(), cursor.hot_x, cursor.hot_y);

    if (captured == TSQ_AppGetRelativeMouse(state.app))
        return;
    if (!captured && TSQ_AppGetInputMode(state.app) == TSQ_INPUT_MODE_NORMAL && TSQ_AppIsActive(state.app))
        TSQ_WindowMoveCursor(state.app, cursor.stream, static_cast<int32_t>(cursor.x), static_cast<int32_t>(cursor.y));
    TSQ_AppSetRelativeMouse(state.app, captured && !cursor.suppressed);
}

void handle(AppState &state, const RumbleMessage &rumble)
{
    TSQ_AppRumbleController(state.app, rumble.gamepad, rumble.large_motor * MOTOR_8_TO_16_BITS,
                            rumble.small_motor * MOTOR_8_TO_16_BITS);
}

void handle(AppState &state, const StreamFailedMessage &failure)
{
    window_push_notice(
        state.windows[MAIN_WINDOW], NoticeKind::Warning, NOTICE_MS, format_text("Screen %d Closed", failure.stream + 1),
        format_text("The screen has been closed with code [%d]. Please visit " MORVEK_SUPPORT_HOST " for details.",
                    failure.code));
    client_window_close(state, failure.stream);
}

void handle(AppState &, const ClientStatusEvent &status)
{
    if (status.code != 0)
        app_log(LOG_INFO, "Client disconnected with status code: %d", status.code);
}

void handle(AppState &state, const MorvekCandidate &candidate)
{
    signal_candex(state.signaling, candidate);
}

void handle(AppState &state, const ClientDeviceDataEvent &event)
{
    std::vector<uint8_t> data = MorvekTakeBuffer(state.client, event.serial);
    if (event.kind == DeviceOutputKind::SpeakerAudio)
        pad_audio_play(state.pad_speakers, state.app, event.controller_id, data, TSQ_GetTime());
    else if (event.kind == DeviceOutputKind::Report)
        TSQ_AppWriteControllerReport(state.app, event.controller_id, data.data(), data.size());
}

// These are for the windows alone, or are handled with their text.
void handle(AppState &, const VideoPausedMessage &) {}
void handle(AppState &, const ClientUserDataEvent &) {}

void push_warning(AppState &state, uint8_t window, OverlayWarning warning, bool raised)
{
    if (window < WINDOW_COUNT && state.windows[window].running)
        window_push_event(state.windows[window], WindowEventWarning{warning, raised});
}

void take_user_data(AppState &state, UserDataId id, const std::string &text)
{
    auto number = static_cast<uint32_t>(strtol(text.c_str(), nullptr, 10));
    switch (id) {
    case UserDataId::Clipboard:
        if (config_get_bool(ConfigLayer::Effective, "app_copy_paste"))
            app_set_clipboard(state, text.c_str());
        break;
    case UserDataId::DisplayStatus:
        push_warning(state, MAIN_WINDOW, OverlayWarning::PrivacyMode,
                     DisplayStatus{number} == DisplayStatus::ArrangementFailed);
        break;
    case UserDataId::EncoderState:
        push_warning(state, static_cast<uint8_t>(number >> 8), OverlayWarning::SoftwareEncoding,
                     EncoderState{number & 0xFF} == EncoderState::Software);
        break;
    case UserDataId::Watermark: {
        ConnectionView view = state.connection.get();
        copy_text(view.watermark, text);
        state.connection.set(view);
        break;
    }
    default:
        break;
    }
}

} // namespace

void app_client_events(AppState &state)
{
    for (MorvekClientEvent event; MorvekClientNextEvent(state.client, &event);) {
        WindowEventClient forwarded{event};
        if (auto *data = std::get_if<ClientUserDataEvent>(&event)) {
            std::string text = MorvekTakeText(state.client, data->serial);
            if (state.connected())
                take_user_data(state, data->id, text);
            copy_text(forwarded.text, text);
        }
        std::visit([&](const auto &content) { handle(state, content); }, event);

        // A closed screen window gets them too: it catches up on the host's settings and the chat when it opens.
        for (ClientWindow &window : state.windows)
            window_push_event(window, forwarded);
    }
}
