#include "host/input_route.h"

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

// Asked of the system each time: the video threads, which also ask, need not be running.
HWND receiving_window(const StreamInput &input)
{
    if (!is_any_of<MouseButtonInput, MouseWheelInput>(input))
        return GetForegroundWindow();

    POINT cursor;
    return GetCursorPos(&cursor) ? WindowFromPoint(cursor) : nullptr;
}

struct Route {
    PointerTarget target;
    bool require_whitelist;
    int32_t exclusive_timeout;
};

Route route_for(HostPipeline &pipeline, uint8_t stream)
{
    std::lock_guard lock{pipeline.input_lock};
    return {{pipeline.streams[stream].output, pipeline.cursor_hidden},
            pipeline.applied_config.require_whitelist,
            pipeline.applied_config.exclusive_timeout};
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
    if (allowed.mouse && is_any_of<MouseButtonInput, MouseWheelInput, MouseMotionInput>(input))
        allowed.mouse = exclusive_input_claim(pipeline.exclusive, guest.info, route.exclusive_timeout);
    if (route.require_whitelist && !guest.info.owner && !host_fg_allowed(pipeline.app_filter, receiving_window(input)))
        allowed = {};

    input_inject(state, input, allowed, route.target);
}
