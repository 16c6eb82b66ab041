#include "app/event.h"

#include "app/hosting/hosting.h"
#include "app/hotkeys.h"
#include "app/input.h"
#include "app/state.h"
#include "app/tray.h"
#include "core/config.h"
#include "core/status.h"
#include "tesqua/memory.h"

namespace {

void share_clipboard(AppState &state, uint8_t window)
{
    if (!config_get_bool(ConfigLayer::Effective, "app_copy_paste") || state.windows[window].ui_active)
        return;
    if (Heap<char> text{TSQ_AppGetClipboard(state.app)})
        MorvekClientSendUserData(state.client, UserDataId::Clipboard, text);
}

// The session may end as soon as the system's notice of its end has been answered, so what the shutdown would keep and
// say is kept and said now. The shutdown does it again, to no effect.
void end_of_session(AppState &state)
{
    for (uint8_t window = 0; window < WINDOW_COUNT; window++)
        client_window_save_placement(state, window);
    if (state.connected()) {
        config_save_json(state.data_folder);
        MorvekClientDisconnect(state.client);
    }
    if (state.hosting)
        host_session_stop(*state.hosting, MORVEK_END_HOST_STOPPED);
}

} // namespace

void app_close_window(AppState &state, uint8_t window)
{
    if (window != MAIN_WINDOW)
        client_window_close(state, window);
    else if (state.connected())
        MorvekClientDisconnect(state.client);
    else
        TSQ_AppActivate(state.app, false);
}

void app_event(const TSQ_Event *event, void *opaque)
{
    auto &state = *static_cast<AppState *>(opaque);
    auto window = static_cast<uint8_t>(event->window);
    if (!state.app || window >= WINDOW_COUNT)
        return;

    app_route_input(state, *event);
    web_ui_event(state, *event);

    switch (event->type) {
    case TSQ_EVENT_CLOSE:
        app_close_window(state, window);
        break;
    case TSQ_EVENT_QUIT:
        end_of_session(state);
        state.running = false;
        break;
    case TSQ_EVENT_FOCUS:
        // The releases of the keys that are down now will go to another program.
        if (!event->focus && !TSQ_AppIsActive(state.app))
            client_input_reset(state.client);
        break;
    case TSQ_EVENT_HOTKEY:
        app_hotkey(state, window, event->hotkey);
        break;
    case TSQ_EVENT_CONTROLLER:
    case TSQ_EVENT_CONNECT:
        state.last_pad_vendor = event->controller.vendor_id;
        state.last_pad_product = event->controller.product_id;
        break;
    case TSQ_EVENT_DISCONNECT:
        state.pad_speakers.erase(event->controller.id);
        break;
    case TSQ_EVENT_PEN:
        state.used.pen = true;
        break;
    case TSQ_EVENT_CLIPBOARD:
        share_clipboard(state, window);
        break;
    case TSQ_EVENT_TRAY:
        app_tray_command(state, event->tray_id);
        break;
    default:
        break;
    }
}
