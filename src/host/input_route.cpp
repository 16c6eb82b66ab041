#include "host/input_route.h"

#include "host/input/gamepad.h"

#include <ctime>

namespace {

template <typename... Kinds>
bool is_any_of(const StreamInput &input)
{
    return (std::holds_alternative<Kinds>(input) || ...);
}

// Motion, sticks and a hovering pen do not count: they also move when nobody is there.
void note_activity(MorvekGuest &info, const StreamInput &input)
{
    const auto *pad = std::get_if<GamepadStateInput>(&input);
    const auto *pen = std::get_if<PenInput>(&input);

    if (is_any_of<KeyInput>(input))
        info.last_key = std::time(nullptr);
    else if (is_any_of<MouseButtonInput, MouseWheelInput>(input))
        info.last_button = std::time(nullptr);
    else if (is_any_of<GamepadButtonInput>(input) || (pad && pad->buttons))
        info.last_gamepad = std::time(nullptr);
    else if (pen && pen->flags & PEN_STATE_TOUCHING)
        info.last_pen = std::time(nullptr);
}

uint8_t stream_of(const StreamInput &input)
{
    if (const auto *motion = std::get_if<MouseMotionInput>(&input))
        return motion->stream;
    if (const auto *pen = std::get_if<PenInput>(&input))
        return pen->stream;
    return 0;
}

// Asked of the system each time: the video threads, which also ask, need not be running. A click goes to the window
// under the cursor and a pen to the one under the pen, whichever is in front.
HWND receiving_window(const StreamInput &input, const GuestInputState &state, const DesktopRect &output)
{
    if (const auto *pen = std::get_if<PenInput>(&input)) {
        const DesktopPoint position = pen_position(state.pen, *pen, output);
        return WindowFromPoint({position.x, position.y});
    }
    if (!is_any_of<MouseButtonInput, MouseWheelInput>(input))
        return GetForegroundWindow();

    POINT cursor;
    return GetCursorPos(&cursor) ? WindowFromPoint(cursor) : nullptr;
}

struct Route {
    PointerTarget target;
    bool require_whitelist;
    int32_t exclusive_timeout;
    uint32_t owner_id;
};

Route route_for(HostPipeline &pipeline, uint8_t stream)
{
    std::lock_guard lock{pipeline.input_lock};
    return {{pipeline.streams[stream].output, pipeline.cursor_hidden},
            pipeline.latest_config.require_whitelist,
            pipeline.applied_config.exclusive_timeout,
            pipeline.owner_id};
}

// An owner may use any application.
bool held_to_approved_apps(const Route &route, const HostGuest &guest)
{
    return route.require_whitelist && !guest.info.owner;
}

} // namespace

void host_route_input(HostPipeline &pipeline, HostGuest &guest, GuestInputState &state, const StreamInput &input)
{
    MorvekPermissions allowed;
    {
        std::lock_guard lock{guest.info_lock};
        note_activity(guest.info, input);
        allowed = guest.info.perms;
    }

    Route route = route_for(pipeline, stream_of(input));
    // A pen moves the same pointer as the mouse, or is turned into the mouse, so it is held to the same rules.
    if (allowed.mouse && is_any_of<MouseButtonInput, MouseWheelInput, MouseMotionInput, PenInput>(input))
        allowed.mouse = exclusive_input_claim(pipeline.exclusive, guest.info, route.exclusive_timeout);
    if (held_to_approved_apps(route, guest) &&
        !host_fg_allowed(pipeline.app_filter, receiving_window(input, state, route.target.output)))
        allowed = {};

    // A client sends its pen both ways, and the tablet is the better one.
    if (is_any_of<PenInput>(input) && pipeline.vusb && pipeline.vusb->tablet_plugged)
        allowed.mouse = false;

    input_inject(state, input, allowed, route.target);
    if (pipeline.controllers)
        inject_gamepad(*pipeline.controllers, guest.info, input, allowed.gamepad);
}

void host_route_gamepad_report(HostPipeline &pipeline, HostGuest &guest, const GamepadReportMessage &message)
{
    if (!pipeline.controllers)
        return;

    const bool allowed =
        host_guest_info(guest).perms.gamepad && (!held_to_approved_apps(route_for(pipeline, 0), guest) ||
                                                 host_fg_allowed(pipeline.app_filter, GetForegroundWindow()));
    inject_gamepad_report(*pipeline.controllers, guest.info, message, allowed);
}

void host_route_device_report(HostPipeline &pipeline, HostGuest &guest, const DeviceReportMessage &message)
{
    const Route route = route_for(pipeline, message.stream);
    if (!pipeline.vusb || route.owner_id != guest.info.id)
        return;

    if (const auto *packet = std::get_if<MicrophonePacket>(&message.record)) {
        if (message.device == DEVICE_MICROPHONE)
            vusb_host_submit(*pipeline.vusb, *packet);
        return;
    }

    if (message.device != DEVICE_TABLET || !host_guest_info(guest).perms.mouse)
        return;
    if (held_to_approved_apps(route, guest) && !host_fg_allowed(pipeline.app_filter, GetForegroundWindow()))
        return;
    if (const auto *pen = std::get_if<PenInput>(&message.record))
        vusb_host_submit(*pipeline.vusb, TabletPenEvent{*pen, route.target.output.left, route.target.output.top});
    else
        vusb_host_submit(*pipeline.vusb, std::get<TabletControlInput>(message.record));
}
