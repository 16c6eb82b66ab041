#include "host/vusb/tablet.h"

#include "core/log.h"
#include "tesqua/time.h"

namespace {

constexpr uint32_t QUEUE_EVENTS = 15;
constexpr int32_t EVENT_WAIT_MS = 100;
constexpr double HEARTBEAT_MS = 200;
constexpr double HEARTBEAT_NOT_READY_MS = 1'000;
constexpr uint32_t HEARTBEAT_FAILURES_MAX = 3;
constexpr uint32_t PEN_FAILURES_MAX = 30;
constexpr uint32_t PEN_RETRY_MS = 5;

constexpr uint8_t HOVER_DISTANCE = 16;
constexpr int32_t GUEST_PRESSURE_MAX = 1024;
constexpr int32_t GUEST_TILT_MAX = 90;
constexpr uint8_t KEY_COUNT = 8;

bool running(const VirtualTablet &tablet)
{
    return WaitForSingleObject(tablet.stop, 0) == WAIT_TIMEOUT;
}

struct Heartbeat {
    TSQ_Time last = TSQ_GetTime();
    double interval_ms = HEARTBEAT_MS;
    uint32_t failures = 0;
};

void beat_when_due(VusbDevice &device, Heartbeat &heartbeat)
{
    if (ms_since(heartbeat.last) <= heartbeat.interval_ms)
        return;

    const uint32_t error = VirtualWacomIntuosProMDeviceSubmitHeartbeat(device);
    heartbeat.last = TSQ_GetTime();
    heartbeat.interval_ms = error == ERROR_NOT_READY ? HEARTBEAT_NOT_READY_MS : HEARTBEAT_MS;
    if (error == ERROR_SUCCESS)
        heartbeat.failures = 0;
    else if (error == ERROR_NO_MORE_ITEMS)
        heartbeat.failures++;
}

// A pen first comes into range, and only with a later report touches the tablet.
void follow_flags(TabletPen &pen, uint32_t state)
{
    constexpr std::pair<uint32_t, uint8_t> SWITCHES[] = {{PEN_STATE_INVERTED, TABLET_PEN_INVERTED},
                                                         {PEN_STATE_ERASER, TABLET_PEN_ERASER},
                                                         {PEN_STATE_BARREL_1, TABLET_PEN_BARREL_1},
                                                         {PEN_STATE_BARREL_2, TABLET_PEN_BARREL_2}};

    const bool was_in_range = pen.flags & TABLET_PEN_IN_RANGE;
    const bool in_range = !(state & PEN_STATE_OUT_OF_RANGE);
    const bool erasing = state & PEN_STATE_ERASER;

    pen.distance = in_range || erasing ? HOVER_DISTANCE : TABLET_DISTANCE_MAX;
    pen.flags = in_range ? TABLET_PEN_IN_RANGE | TABLET_PEN_SENSED : 0;
    if (in_range && was_in_range && !erasing && state & (PEN_STATE_TOUCHING | PEN_STATE_TIP))
        pen.flags |= TABLET_PEN_TIP;
    for (auto [from, to] : SWITCHES)
        if (state & from)
            pen.flags |= to;
}

// The tablet covers the whole desktop.
int32_t tablet_position(int64_t pixel, int origin_metric, int size_metric, int32_t extent)
{
    const int64_t offset = pixel - GetSystemMetrics(origin_metric);
    const int64_t scaled = offset * extent / std::max(GetSystemMetrics(size_metric), 1);
    return static_cast<int32_t>(std::clamp<int64_t>(scaled, INT32_MIN, INT32_MAX));
}

int32_t tablet_tilt(int32_t degrees)
{
    return degrees * (degrees < 0 ? -TABLET_TILT_MIN : TABLET_TILT_MAX) / GUEST_TILT_MAX;
}

void follow(TabletPen &pen, const TabletPenEvent &event)
{
    follow_flags(pen, event.pen.flags);
    pen.x = tablet_position(event.origin_x + event.pen.x, SM_XVIRTUALSCREEN, SM_CXVIRTUALSCREEN, TABLET_WIDTH);
    pen.y = tablet_position(event.origin_y + event.pen.y, SM_YVIRTUALSCREEN, SM_CYVIRTUALSCREEN, TABLET_HEIGHT);
    pen.pressure = event.pen.pressure * TABLET_PRESSURE_MAX / GUEST_PRESSURE_MAX;
    pen.tilt_x = tablet_tilt(event.pen.tilt_x);
    pen.tilt_y = tablet_tilt(event.pen.tilt_y);
}

void submit_pen(VusbDevice &device, const TabletPen &pen, uint32_t &failures)
{
    const std::optional<TabletPenReport> report = VirtualWacomIntuosProMDeviceFormatPenReport(pen);
    if (!report) {
        log_failure("VirtualWacomIntuosProMDeviceFormatPenReport", vusb_code(VusbStatus::InvalidArgument));
        return;
    }

    uint32_t error = VirtualWacomIntuosProMDeviceSubmitPenReport(device, *report);
    if (error == ERROR_NO_MORE_ITEMS && ++failures == 1) {
        TSQ_Sleep(PEN_RETRY_MS);
        error = VirtualWacomIntuosProMDeviceSubmitPenReport(device, *report);
    }

    if (error == ERROR_SUCCESS)
        failures = 0;
    else if (error != ERROR_NO_MORE_ITEMS && error != ERROR_NOT_READY)
        log_failure("VirtualWacomIntuosProMDeviceSubmitPenReport", static_cast<int32_t>(error));
}

void report_fault(VirtualTablet &tablet, const char *message)
{
    app_log(LOG_INFO, "%s", message);
    SetEvent(tablet.stop);
    if (!queue_push(tablet.notifications, VUSB_NOTIFICATION_TABLET_FAULTY))
        app_log(LOG_INFO, "Failed to dequeue VUSB module notification buffer");
}

void vtablet_pen_submission_loop(VirtualTablet &tablet)
{
    Heartbeat heartbeat;
    TabletPen pen;
    uint32_t failures = 0;

    while (running(tablet)) {
        beat_when_due(tablet.device, heartbeat);
        if (std::optional<TabletPenEvent> event = queue_pop<TabletPenEvent>(tablet.pen_events, EVENT_WAIT_MS)) {
            follow(pen, *event);
            submit_pen(tablet.device, pen, failures);
            if (failures > PEN_FAILURES_MAX)
                report_fault(tablet, "Virtual tablet packet submission failed, unplugging");
        } else if (heartbeat.failures > HEARTBEAT_FAILURES_MAX) {
            report_fault(tablet, "Virtual tablet heartbeat failed, unplugging");
        }
    }
}

bool vtablet_express_key_submit_helper(VusbDevice &device, const TabletKeys &keys)
{
    const std::optional<TabletKeysReport> report = VirtualWacomIntuosProMDeviceFormatExpressKeysReport(keys);
    if (!report) {
        log_failure("VirtualWacomIntuosProMDeviceFormatExpressKeysReport", vusb_code(VusbStatus::InvalidArgument));
        return false;
    }

    const uint32_t error = VirtualWacomIntuosProMDeviceSubmitExpressKeysReport(device, *report);
    if (error != ERROR_SUCCESS && error != ERROR_NOT_READY)
        log_failure("VirtualWacomIntuosProMDeviceSubmitExpressKeysReport", static_cast<int32_t>(error));
    return error == ERROR_SUCCESS;
}

struct Controls {
    TabletKeys keys;
    uint8_t ring_mode = 0;
};

void take_control(VusbDevice &device, Controls &controls, const TabletControlInput &event)
{
    TabletKeys keys = controls.keys;
    if (event.control == TabletControl::Key) {
        if (event.index >= KEY_COUNT)
            return;
        const unsigned bit = 1u << event.index;
        keys.down = static_cast<uint8_t>(event.state ? keys.down | bit : keys.down & ~bit);
    } else if (event.control == TabletControl::TouchStrip || event.control == TabletControl::TouchRing) {
        // The computer changes the ring's mode when the button in its middle is clicked.
        if (event.state == controls.ring_mode)
            keys.ring = event.position;
        else if (vtablet_express_key_submit_helper(device, {keys.down, true, keys.ring}))
            controls.ring_mode = event.state;
        else
            return;
    }

    // A position that no report can hold must not keep later keys from being sent.
    if (VirtualWacomIntuosProMDeviceFormatExpressKeysReport(keys))
        controls.keys = keys;
    vtablet_express_key_submit_helper(device, keys);
}

void vtablet_express_key_thread(VirtualTablet &tablet)
{
    Controls controls;
    while (running(tablet))
        if (auto event = queue_pop<TabletControlInput>(tablet.control_events, EVENT_WAIT_MS))
            take_control(tablet.device, controls, *event);
}

} // namespace

std::unique_ptr<VirtualTablet> vtablet_init(TSQ_Queue *notifications)
{
    auto owner = std::make_unique<VirtualTablet>();
    VirtualTablet &tablet = *owner;
    if (VusbStatus status = VirtualWacomIntuosProMDeviceCreate(tablet.device); !vusb_succeeded(status)) {
        log_failure("VirtualWacomIntuosProMDeviceCreate", vusb_code(status));
        return nullptr;
    }

    tablet.notifications = notifications;
    tablet.pen_events = queue_create<TabletPenEvent>(QUEUE_EVENTS);
    tablet.control_events = queue_create<TabletControlInput>(QUEUE_EVENTS);
    tablet.pen_thread = Thread{[&tablet] { vtablet_pen_submission_loop(tablet); }};
    tablet.keys_thread = Thread{[&tablet] { vtablet_express_key_thread(tablet); }};
    tablet.watchdog_thread = Thread{[&tablet] { vtablet_service_watchdog(tablet.stop); }};
    app_log(LOG_INFO, "Virtual tablet plugged in");
    return owner;
}

void vtablet_submit(VirtualTablet &tablet, const TabletPenEvent &event)
{
    queue_push(tablet.pen_events, event);
}

void vtablet_submit(VirtualTablet &tablet, const TabletControlInput &event)
{
    queue_push(tablet.control_events, event);
}
