// Joins the two sources of controllers, XInput and HID, to the app's events.

#include "app/object.h"
#include "tesqua/text.h"

namespace {

double now_ms()
{
    return ms_since(0);
}

void announce(void *app, TSQ_EventType type, const HidPad &pad)
{
    TSQ_Event event{};
    event.type = type;
    event.controller.id = pad.id;
    event.controller.vendor_id = pad.vendor_id;
    event.controller.product_id = pad.product_id;
    app_deliver(static_cast<TSQ_App *>(app), event);
}

void app_hid_connect(HidDevice &device, void *app)
{
    tsq_hid_driver_init(device.pad, now_ms());
    announce(app, TSQ_EVENT_CONNECT, device.pad);
}

void app_hid_disconnect(HidDevice &device, void *app)
{
    announce(app, TSQ_EVENT_DISCONNECT, device.pad);
}

void app_hid_report(HidDevice &device, Bytes report, void *opaque)
{
    auto *app = static_cast<TSQ_App *>(opaque);
    TSQ_Event event{};
    event.type = TSQ_EVENT_CONTROLLER;
    TSQ_ControllerEvent &state = event.controller;
    if (!tsq_hid_driver_state(device.pad, report, now_ms(), state))
        return;

    if (app->flags & TSQ_APP_FLAG_HID_REPORTS) {
        TSQ_Event raw{};
        raw.type = TSQ_EVENT_HID_REPORT;
        raw.hid = {report.data(), report.size(), state.type, state.id, state.vendor_id, state.product_id};
        app_deliver(app, raw);
    }
    if (TSQ_AppIsActive(app) && tsq_hid_state_changed(app->controller_states, state))
        app_deliver(app, event);
}

} // namespace

HidContext *app_hid_create(TSQ_App *app)
{
    return tsq_hid_create(app_hid_connect, app_hid_disconnect, app_hid_report, app);
}

void TSQ_AppRumbleController(TSQ_App *app, uint32_t id, uint16_t low, uint16_t high)
{
    if (id < app->xinput.slots.size())
        xip_rumble(app->xinput, id, low, high);
    else if (HidDevice *device = tsq_hid_get_device(app->hid, id))
        tsq_hid_driver_rumble(device->pad, low, high);
}

void TSQ_AppWriteControllerReport(TSQ_App *app, uint32_t id, const void *report, size_t size)
{
    if (HidDevice *device = tsq_hid_get_device(app->hid, id))
        tsq_hid_device_write(*device, {static_cast<const uint8_t *>(report), size});
}

TSQ_Controller TSQ_AppGetControllerType(TSQ_App *app, uint32_t id)
{
    const HidDevice *device = tsq_hid_get_device(app->hid, id);
    return device ? tsq_hid_driver_type(device->pad) : TSQ_CONTROLLER_GENERIC_HID;
}

const char *TSQ_AppGetControllerDeviceName(TSQ_App *app, uint32_t id)
{
    const HidDevice *device = tsq_hid_get_device(app->hid, id);
    return device ? tsq_tlocal_strcpy(narrow(device->path).c_str()) : nullptr;
}
