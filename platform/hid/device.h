// The game controllers that the system's raw input announces, and their device files. For the app's thread only.
#pragma once

#include "hid/driver.h"
#include "tesqua/win32.h"

#include <hidsdi.h>

#include <string>
#include <vector>

struct HidDevice {
    HidPad pad;
    std::wstring path;
    bool xinput_class = false; // XInput reports this one already.
    std::vector<uint8_t> preparsed_data;
    std::vector<HIDP_BUTTON_CAPS> button_caps;
    std::vector<HIDP_VALUE_CAPS> value_caps;

    PHIDP_PREPARSED_DATA preparsed() { return reinterpret_cast<PHIDP_PREPARSED_DATA>(preparsed_data.data()); }
};

struct HidContext;
using HidDeviceFunc = void (*)(HidDevice &device, void *opaque);
using HidReportFunc = void (*)(HidDevice &device, Bytes report, void *opaque);

// The callbacks hear nothing of devices of the XInput class.
HidContext *tsq_hid_create(HidDeviceFunc arrived, HidDeviceFunc removed, HidReportFunc report, void *opaque);
void tsq_hid_destroy(HidContext **context);

// Has every present and later controller announced to the window, and its reports sent there even in the background.
void tsq_hid_win32_listen(HWND hwnd);

// `kind` is GIDC_ARRIVAL or GIDC_REMOVAL.
void tsq_hid_device_change(HidContext *context, WPARAM kind, HANDLE handle);
void tsq_hid_report(HidContext *context, HANDLE handle, Bytes report);
HidDevice *tsq_hid_get_device(HidContext *context, uint32_t id);

// Blocks until the device answers. The buffer begins with the report's id.
bool tsq_hid_device_feature(const HidDevice &device, MutableBytes buffer);

// Gives up after a second.
void tsq_hid_device_write(const HidDevice &device, Bytes report);

// Reads the buttons and values that the device's report descriptor names.
bool tsq_hid_default_state(HidDevice &device, Bytes report, TSQ_ControllerEvent &state);
