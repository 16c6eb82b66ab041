// The model of a Wacom Intuos Pro M pen tablet, and its reports.
#pragma once

#include "host/vusb/vusb.h"

#include <optional>

constexpr int32_t TABLET_WIDTH = 44'800;
constexpr int32_t TABLET_HEIGHT = 29'600;
constexpr int32_t TABLET_PRESSURE_MAX = 8'191;
constexpr int32_t TABLET_TILT_MIN = -64;
constexpr int32_t TABLET_TILT_MAX = 63;
constexpr uint8_t TABLET_DISTANCE_MAX = 63;

enum TabletPenFlag : uint8_t {
    TABLET_PEN_TIP = 0x01,
    TABLET_PEN_BARREL_1 = 0x02,
    TABLET_PEN_BARREL_2 = 0x04,
    TABLET_PEN_ERASER = 0x08,
    TABLET_PEN_INVERTED = 0x10,
    TABLET_PEN_IN_RANGE = 0x20,
    TABLET_PEN_SENSED = 0x40,
};

struct TabletPen {
    uint8_t flags = 0; // TabletPenFlag bits
    uint8_t distance = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t pressure = 0;
    int32_t tilt_x = 0;
    int32_t tilt_y = 0;
};

struct TabletKeys {
    uint8_t down = 0; // One bit for each of the eight keys.
    bool ring_button = false;
    uint16_t ring = 0; // 1 to 72, or 0 when it is not touched.
};

using TabletPenReport = std::array<uint8_t, 27>;
using TabletKeysReport = std::array<uint8_t, 9>;

VusbStatus VirtualWacomIntuosProMDeviceCreate(VusbDevice &device);

// Nothing when a value is out of its range.
std::optional<TabletPenReport> VirtualWacomIntuosProMDeviceFormatPenReport(const TabletPen &pen);
std::optional<TabletKeysReport> VirtualWacomIntuosProMDeviceFormatExpressKeysReport(const TabletKeys &keys);

// These give a Windows error: ERROR_NOT_READY until the computer has set the tablet up, and ERROR_NO_MORE_ITEMS while
// it is not reading from it.
uint32_t VirtualWacomIntuosProMDeviceSubmitPenReport(VusbDevice &device, const TabletPenReport &report);
uint32_t VirtualWacomIntuosProMDeviceSubmitExpressKeysReport(VusbDevice &device, const TabletKeysReport &report);
uint32_t VirtualWacomIntuosProMDeviceSubmitHeartbeat(VusbDevice &device);
