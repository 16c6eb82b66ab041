#include "app/input.h"

#include "app/state.h"
#include "core/config.h"
#include "session/host.h"
#include "session/input.h"
#include "tesqua/bytes.h"

#include <algorithm>

namespace {

constexpr std::pair<uint32_t, uint32_t> CTRL_AND_GUI_KEYS[] = {{0xE0, 0xE3}, {0xE4, 0xE7}};
constexpr std::pair<uint32_t, uint32_t> CTRL_AND_GUI_MODIFIERS[] = {{KEY_MOD_LEFT_CTRL, KEY_MOD_LEFT_GUI},
                                                                    {KEY_MOD_RIGHT_CTRL, KEY_MOD_RIGHT_GUI}};

// Guests' gamepads appear here as controllers, and could steer this interface for a guest who may not use the mouse.
bool controllers_are_distrusted(AppState &state)
{
    return state.hosting && std::ranges::any_of(host_get_guests(*state.hosting, GUESTS_CONNECTED),
                                                [](const MorvekGuest &guest) { return !guest.perms.mouse; });
}

void swap_ctrl_and_gui(KeyInput &key)
{
    for (auto [ctrl, gui] : CTRL_AND_GUI_KEYS)
        if (key.code == ctrl || key.code == gui)
            key.code ^= ctrl ^ gui;
    for (auto [ctrl, gui] : CTRL_AND_GUI_MODIFIERS)
        if (!(key.modifiers & ctrl) != !(key.modifiers & gui))
            key.modifiers ^= ctrl | gui;
}

bool falls_on_overlay(ClientWindow &window, const TSQ_Event &event)
{
    std::lock_guard lock{window.overlay_lock};
    switch (event.type) {
    case TSQ_EVENT_BUTTON:
        return ui_point_in_rects(event.button.x, event.button.y, window.overlay);
    case TSQ_EVENT_MOTION:
        return !event.motion.relative && ui_point_in_rects(event.motion.x, event.motion.y, window.overlay);
    case TSQ_EVENT_PEN:
        return ui_point_in_rects(event.pen.x, event.pen.y, window.overlay);
    default:
        return false;
    }
}

void send_controller_report(AppState &state, const TSQ_HidReportEvent &hid)
{
    if (const Bytes report = input_controller_report(hid); !report.empty())
        MorvekClientSendGamepadReport(state.client, hid.id, report);
    state.used.gamepad_report = true;
}

// A click or a pen's touch ends the controller's input mode, over the stream or on the overlay.
void note_pointer_use(AppState &state, const TSQ_Event &event)
{
    bool press = event.type == TSQ_EVENT_BUTTON && event.button.pressed;
    if (press || (event.type == TSQ_EVENT_PEN && event.pen.flags & TSQ_PEN_FLAG_TOUCHING))
        TSQ_AppSetInputMode(state.app, TSQ_INPUT_MODE_NORMAL);
}

void send_to_host(AppState &state, const TSQ_Event &event, const std::optional<StreamInput> &input)
{
    auto index = static_cast<uint8_t>(event.window);
    bool press = event.type == TSQ_EVENT_BUTTON && event.button.pressed;
    bool from_controller = event.type == TSQ_EVENT_CONTROLLER || event.type == TSQ_EVENT_DISCONNECT;
    if (TSQ_AppGetInputMode(state.app) == TSQ_INPUT_MODE_CONTROLLER && !from_controller)
        return;

    if (press && !TSQ_AppGetRelativeMouse(state.app))
        MorvekClientSendInput(state.client, MouseMotionInput{event.button.x, event.button.y, index});
    if (auto *pen = input ? std::get_if<PenInput>(&*input) : nullptr)
        MorvekClientSendPenReport(state.client, *pen);
    if (input)
        MorvekClientSendInput(state.client, *input);
    if (event.type == TSQ_EVENT_HID_REPORT)
        send_controller_report(state, event.hid);
}

} // namespace

void app_route_input(AppState &state, const TSQ_Event &event)
{
    if ((event.type == TSQ_EVENT_CONTROLLER || event.type == TSQ_EVENT_CONNECT) && controllers_are_distrusted(state))
        return;
    if (event.type == TSQ_EVENT_PEN && TSQ_AppGetRelativeMouse(state.app) && !TSQ_AppIsActive(state.app))
        return;

    ClientWindow &window = state.windows[event.window];
    std::optional<StreamInput> input = input_event_to_message(&state.gamepad_map_table, event);
    auto *key = input ? std::get_if<KeyInput>(&*input) : nullptr;
    if (key && window.host_os == HOST_OS_MACOS && config_get_bool(ConfigLayer::Effective, "client_macos_key_swap"))
        swap_ctrl_and_gui(*key);

    auto *pad = input ? std::get_if<StandardPad>(&*input) : nullptr;
    window_push_event(window, WindowEventInput{event, pad ? *pad : StandardPad{}});

    if (!window.ui_active)
        note_pointer_use(state, event);
    if (!input_kept_from_host(window, event) || event.type == TSQ_EVENT_DISCONNECT)
        send_to_host(state, event, input);
}

bool input_kept_from_host(ClientWindow &window, const TSQ_Event &event)
{
    return pointer_claims_take(window.pointer, event, window.ui_active || falls_on_overlay(window, event));
}
