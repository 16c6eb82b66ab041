#include "app/pen.h"

#include "app/event.h"
#include "app/state.h"
#include "core/config.h"

namespace {

bool pen_wanted(const AppState &state)
{
    return config_get_bool(ConfigLayer::Effective, "client_enhanced_pen") && state.connection.get().status.self.owner;
}

// Only a virtual tablet can replay the buttons and controls themselves.
bool overrides_wanted(const AppState &state)
{
    return TSQ_AppIsPenEnabled(state.app) && state.windows[MAIN_WINDOW].host_virtual_tablet;
}

} // namespace

void app_update_pen(AppState &state)
{
    TSQ_AppSetPenEnabled(state.app, pen_wanted(state));
}

void app_follow_pen(AppState &state)
{
    if (state.wintab)
        wintab_set_overrides(*state.wintab, overrides_wanted(state));
}

intptr_t app_hwnd_hook(TSQ_App *app, TSQ_Window window, HWND__ *hwnd, uint32_t message, uintptr_t wparam,
                       intptr_t lparam, bool *handled, void *opaque)
{
    auto &state = *static_cast<AppState *>(opaque);
    *handled = false;
    if (!wintab_wants(message) || !state.connected())
        return 0;
    if (!state.wintab && pen_wanted(state))
        state.wintab = wintab_load(hwnd, overrides_wanted(state));

    const WintabResult result = wintab_packet(state.wintab, app, message, wparam, lparam);
    *handled = result.consumed;
    if (result.pen)
        app_event(&*result.pen, &state);
    if (result.control)
        MorvekClientSendTabletReport(state.client, static_cast<uint8_t>(window), *result.control);
    return 0;
}
