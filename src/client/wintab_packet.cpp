// From Wintab's window messages to pen events and tablet controls.

#include "client/wintab_context.h"
#include "tesqua/app.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr UINT MOUSE_MESSAGES[] = {WM_INPUT, WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP};
constexpr UINT OTHER_MESSAGES[] = {WM_KILLFOCUS, WT_PACKET, WT_PROXIMITY, WT_INFOCHANGE, WT_PACKETEXT};

constexpr uint32_t OVERRIDDEN_BUTTONS[] = {PEN_STATE_TIP, PEN_STATE_BARREL_1, PEN_STATE_BARREL_2};
constexpr uint64_t PRESSURE_MAX = 1024;

struct WindowPoint {
    TSQ_Window window;
    POINT point;
};

std::optional<WindowPoint> wintab_map_point(TSQ_App *app, POINT screen)
{
    for (TSQ_Window window = 0; window < TSQ_WINDOW_MAX; window++) {
        const HWND native = TSQ_WindowGetNative(app, window);
        if (!native)
            continue;

        // Windows before 8.1 knows only the system's scale.
        const auto per_monitor = system_export<decltype(PhysicalToLogicalPointForPerMonitorDPI)>(
            L"user32.dll", "PhysicalToLogicalPointForPerMonitorDPI");
        POINT point = screen;
        if (!per_monitor || !per_monitor(native, &point))
            PhysicalToLogicalPoint(native, &point);

        RECT client;
        if (ScreenToClient(native, &point) && GetClientRect(native, &client) && PtInRect(&client, point))
            return WindowPoint{window, point};
    }
    return std::nullopt;
}

uint32_t button_flags(WintabContext &context, const PACKET &packet)
{
    BYTE count = 0;
    BYTE actions[WINTAB_BUTTONS]{};
    wintab_info(context, WTI_CURSORS + packet.pkCursor, CSR_BUTTONS, count);
    wintab_info(context, WTI_CURSORS + packet.pkCursor, CSR_SYSBTNMAP, actions);

    uint32_t flags = 0;
    std::optional<bool> double_click;
    const uint32_t involved = packet.pkButtons | std::exchange(context.buttons, packet.pkButtons);
    for (size_t button = 0; button < std::min<size_t>(count, WINTAB_BUTTONS); button++) {
        const BYTE action = actions[button];
        const bool down = packet.pkButtons >> button & 1;
        const bool right = action == SBN_RCLICK || action == SBN_RDBLCLICK;
        if (involved >> button & 1 && !double_click && (action == SBN_LDBLCLICK || action == SBN_RDBLCLICK))
            double_click = down;
        if (!down)
            continue;

        if (right || action == SBN_LCLICK || action == SBN_LDBLCLICK)
            flags |= PEN_STATE_TOUCHING;
        if (context.overrides && button < std::size(OVERRIDDEN_BUTTONS))
            flags |= OVERRIDDEN_BUTTONS[button];
        else if (!context.overrides && right)
            flags |= PEN_STATE_BARREL_1;
    }

    if (double_click && !std::exchange(context.double_click_down, *double_click) && *double_click)
        flags |= PEN_STATE_DOUBLE_CLICK;
    return flags;
}

TSQ_PenEvent convert(WintabContext &context, const PACKET &packet, POINT point)
{
    TSQ_PenEvent pen{.flags = button_flags(context, packet),
                     .x = static_cast<uint16_t>(point.x),
                     .y = static_cast<uint16_t>(point.y),
                     .rotation = static_cast<uint16_t>(packet.pkOrientation.orTwist)};

    if (packet.pkStatus & TPS_INVERT)
        pen.flags |= pen.flags & PEN_STATE_TOUCHING ? PEN_STATE_INVERTED | PEN_STATE_ERASER : PEN_STATE_INVERTED;
    if (context.pressure_max > 0)
        pen.pressure = static_cast<uint16_t>(
            std::min(packet.pkNormalPressure * PRESSURE_MAX / context.pressure_max, PRESSURE_MAX));

    constexpr double RADIANS = std::numbers::pi / 180;
    const double lean = -90 * std::sin((90 - packet.pkOrientation.orAltitude / 10.0) * RADIANS);
    const double direction = (packet.pkOrientation.orAzimuth / 10.0 + 90) * RADIANS;
    pen.tilt_x = static_cast<int8_t>(std::cos(direction) * lean);
    pen.tilt_y = static_cast<int8_t>(std::sin(direction) * lean);
    return pen;
}

std::optional<TSQ_Event> read_pen(WintabContext &context, TSQ_App *app, UINT serial)
{
    PACKET packet{};
    if (!context.api.WTPacket(context.handle, serial, &packet))
        return std::nullopt;
    const std::optional<WindowPoint> at = wintab_map_point(app, {packet.pkX, packet.pkY});
    if (!at)
        return std::nullopt;

    context.last_pen.window = at->window;
    context.last_pen.pen = convert(context, packet, at->point);

    // A device without a height axis has a maximum of 0, and every packet at that height.
    const bool too_high = context.z_max > 0 && packet.pkZ == context.z_max;
    if (too_high || (packet.pkZ == 0 && !(context.last_pen.pen.flags & PEN_STATE_TOUCHING)))
        return std::nullopt;

    context.in_proximity = true;
    return context.last_pen;
}

TSQ_Event leave(WintabContext &context)
{
    context.in_proximity = false;
    TSQ_Event event = context.last_pen;
    event.pen.flags |= TSQ_PEN_FLAG_OUT_OF_RANGE;
    return event;
}

void take_slider(TabletControlInput &input, TabletControl control, const SLIDERDATA &now, const SLIDERDATA &before)
{
    constexpr DWORD RING_POSITIONS = 72, HIGH_POSITION_BASE = 182;
    if (now.nPosition == before.nPosition && now.nMode == before.nMode)
        return;

    DWORD position = now.nPosition > UINT8_MAX ? 0 : now.nPosition;
    if (position > RING_POSITIONS)
        position -= HIGH_POSITION_BASE;
    input = {control, static_cast<uint16_t>(position), input.tablet, now.nControl, now.nMode};
}

// A packet has all controls in it and does not say which one has moved.
std::optional<TabletControlInput> read_control(WintabContext &context, UINT serial)
{
    union {
        PACKET room; // In case the serial number is a pen packet's.
        PACKETEXT packet;
    } buffer{};
    if (!context.api.WTPacket(context.handle, serial, &buffer))
        return std::nullopt;

    const PACKETEXT &packet = buffer.packet;
    const PACKETEXT before = std::exchange(context.last_controls, packet);
    TabletControlInput input{.tablet = packet.pkExpKeys.nTablet,
                             .index = packet.pkExpKeys.nControl,
                             .state = static_cast<uint8_t>(packet.pkExpKeys.nState)};
    take_slider(input, TabletControl::TouchRing, packet.pkTouchRing, before.pkTouchRing);
    take_slider(input, TabletControl::TouchStrip, packet.pkTouchStrip, before.pkTouchStrip);
    return input;
}

void reopen(Wintab &context)
{
    // This call may have come from inside the library, which therefore has to stay loaded.
    const UniqueModule library = std::move(context->library);
    const HWND window = context->window;
    const bool overrides = context->overrides;
    context.reset();
    context = wintab_load(window, overrides);
}

// Raw input comes from every kind of device, and only the mouse moves with the pen.
bool from_the_mouse(uint32_t message, intptr_t lparam)
{
    if (message != WM_INPUT)
        return true;

    RAWINPUTHEADER header;
    UINT size = sizeof header;
    return GetRawInputData(reinterpret_cast<HRAWINPUT>(lparam), RID_HEADER, &header, &size, sizeof header) ==
               sizeof header &&
           header.dwType == RIM_TYPEMOUSE;
}

} // namespace

bool wintab_wants(uint32_t message)
{
    return std::ranges::count(MOUSE_MESSAGES, message) || std::ranges::count(OTHER_MESSAGES, message);
}

WintabResult wintab_packet(Wintab &context, TSQ_App *app, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    if (!context)
        return {};
    if (!TSQ_AppIsPenEnabled(app))
        return context->in_proximity ? WintabResult{.pen = leave(*context)} : WintabResult{};

    // The system moves the mouse with the pen, and the host must not get both.
    if (std::ranges::count(MOUSE_MESSAGES, message)) {
        context->api.WTOverlap(context->handle, TRUE);
        return {.consumed = context->in_proximity && from_the_mouse(message, lparam)};
    }

    switch (message) {
    case WM_KILLFOCUS:
        if (POINT cursor; !GetCursorPos(&cursor) || !wintab_map_point(app, cursor))
            context->in_proximity = false;
        return {};
    case WT_PACKET:
        return {.consumed = true, .pen = read_pen(*context, app, static_cast<UINT>(wparam))};
    case WT_PACKETEXT:
        return {.consumed = true, .control = read_control(*context, static_cast<UINT>(wparam))};
    case WT_PROXIMITY:
        if (LOWORD(lparam) == 0)
            return {.consumed = true, .pen = leave(*context)};
        context->in_proximity = true;
        return {.consumed = true};
    case WT_INFOCHANGE:
        reopen(context);
        return {.consumed = true};
    default:
        return {};
    }
}
