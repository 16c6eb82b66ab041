#include "host/vusb/tablet_device.h"

#include "host/vusb/model.h"
#include "host/vusb/tablet_descriptors.h"

namespace {

constexpr uint8_t REPORT_ENDPOINT = 0x81;
constexpr uint8_t ENDPOINTS[] = {REPORT_ENDPOINT, 0x82, 0x85};

constexpr uint8_t PEN_REPORT = 0x10;
constexpr uint8_t KEYS_REPORT = 0x11;
constexpr uint8_t SERIAL_REPORT = 0x14;
constexpr uint8_t HEARTBEAT[9] = {0x13, 0x64, 0x60};

// The serial number and the kind of the pen that the tablet claims to see.
constexpr uint8_t PEN_IDENTITY[] = {0x51, 0x4C, 0x80, 0x18, 0x42, 0x08, 0x10, 0x00};
constexpr uint16_t TOOL_PEN = 0x0842;
constexpr uint16_t TOOL_ERASER = 0x084A;

constexpr uint16_t RING_POSITIONS = 72;
constexpr uint8_t RING_UNTOUCHED = 0x7F;

constexpr std::u16string_view MANUFACTURER = u"Wacom Co.,Ltd.";
constexpr std::u16string_view PRODUCT = u"Wacom Intuos Pro M";
constexpr std::u16string_view SERIAL = u"0MV00K0000001";

constexpr uint16_t PEN_INTERFACE = 0;
constexpr uint16_t TOUCH_INTERFACE = 2;
constexpr size_t DESCRIPTOR_SLACK = 64; // The system's HID driver asks for this much more than there is.

constexpr uint8_t STRING_DESCRIPTOR = 3;
constexpr uint16_t US_ENGLISH = 0x0409;
constexpr UsbRequest GET_OS_DESCRIPTOR{0xC0EE};
constexpr UsbRequest GET_OS_INTERFACE_DESCRIPTOR{0xC1EE};
constexpr uint8_t OS_COMPATIBLE_IDS = 4;
constexpr uint8_t OS_PROPERTIES = 5;

// clang-format off
constexpr uint8_t COMPATIBLE_IDS[] = {
    88, 0, 0, 0, 0x00, 0x01, OS_COMPATIBLE_IDS, 0, 3, 0, 0, 0, 0, 0, 0, 0,              // Size, version, functions
    0, 1, 0,   0,   0,   0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // Interface 0
    1, 1, 'W', 'I', 'N', 'U', 'S', 'B', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // Interface 1
    2, 1, 0,   0,   0,   0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // Interface 2
};

constexpr uint8_t VERSIONS[] = {
    0x07, 0x01, 0x00, 0x52, 0x01, 0x00, 0x00, 0x02, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
};

constexpr uint8_t ADDRESSES[] = {
    0x16, 0x35, 0x01, 0xAB, 0x92, 0x24, 0x2A, 0x9F, 0xE0, 0xAB, 0x92, 0xC4, 0x2A, 0x9F, 0xE0,
};

constexpr ControlAnswer ANSWERS[] = {
    {UsbRequest::GetInterfaceDescriptor, HID_REPORT_DESCRIPTOR, PEN_INTERFACE, 2048},
    {UsbRequest::GetInterfaceDescriptor, HID_REPORT_DESCRIPTOR, TOUCH_INTERFACE, 2048},
    {UsbRequest::GetInterfaceDescriptor, HID_REPORT_DESCRIPTOR, PEN_INTERFACE,
     at_least(sizeof TABLET_PEN_REPORTS + DESCRIPTOR_SLACK), TABLET_PEN_REPORTS},
    {UsbRequest::GetInterfaceDescriptor, HID_REPORT_DESCRIPTOR, TOUCH_INTERFACE,
     at_least(sizeof TABLET_TOUCH_REPORTS + DESCRIPTOR_SLACK), TABLET_TOUCH_REPORTS},

    {GET_OS_DESCRIPTOR,           0, OS_COMPATIBLE_IDS, 16, COMPATIBLE_IDS},
    {GET_OS_DESCRIPTOR,           0, OS_COMPATIBLE_IDS, 88, COMPATIBLE_IDS},
    {GET_OS_INTERFACE_DESCRIPTOR, 0, OS_PROPERTIES,     10, REPLY<10, 0, 0, 0, 0x00, 0x01, OS_PROPERTIES, 0, 0, 0>},
    {GET_OS_INTERFACE_DESCRIPTOR, 2, OS_PROPERTIES,     10, REPLY<10, 0, 0, 0, 0x00, 0x01, OS_PROPERTIES, 0, 2, 0>},

    {UsbRequest::GetDescriptor, STRING_DESCRIPTOR << 8 | 3, US_ENGLISH, at_least(255)},

    // request              value              index            length        reply
    {UsbRequest::GetStatus, 0,                 0,               2,            REPLY<0, 0>},
    {UsbRequest::GetReport, hid_feature(0x0C), PEN_INTERFACE,   at_least(9),  REPLY<0x0C, 0, 0, 0, 0, 0, 0, 0, 0>},
    {UsbRequest::GetReport, hid_feature(0x03), PEN_INTERFACE,   at_least(2),  REPLY<0x03, 0>},
    {UsbRequest::GetReport, hid_feature(0x07), PEN_INTERFACE,   at_least(16), VERSIONS},
    {UsbRequest::GetReport, hid_feature(0x16), PEN_INTERFACE,   at_least(15), ADDRESSES},
    {UsbRequest::SetReport, hid_feature(0x83), PEN_INTERFACE,   3},
    {UsbRequest::SetReport, hid_feature(0x83), TOUCH_INTERFACE, 3},
    {UsbRequest::SetReport, hid_feature(0x02), PEN_INTERFACE,   2},
    {UsbRequest::SetReport, hid_feature(0x0D), PEN_INTERFACE,   2},
    {UsbRequest::SetReport, hid_feature(0x04), PEN_INTERFACE,   2},
    {UsbRequest::SetReport, hid_feature(0x34), PEN_INTERFACE,   5},
    {UsbRequest::SetReport, hid_feature(0x31), PEN_INTERFACE,   6},
    {UsbRequest::SetReport, hid_feature(0x32), PEN_INTERFACE,   3},
    {UsbRequest::SetIdle,   0,                 PEN_INTERFACE,   0},
    {UsbRequest::SetIdle,   0,                 TOUCH_INTERFACE, 0},
};
// clang-format on

constexpr VusbModel TABLET{
    .kind = VusbDeviceKind::PenTablet,
    .identity = {VusbSpeed::High, MANUFACTURER, PRODUCT, TABLET_DEVICE, TABLET_CONFIGURATION},
    .endpoints = ENDPOINTS,
    .answers = ANSWERS,
};

void write_utf16(ByteWriter &out, std::u16string_view text)
{
    for (char16_t unit : text)
        out.u16le(unit);
}

bool answer_string(const UsbSetup &setup, ByteWriter &reply)
{
    constexpr std::u16string_view STRINGS[] = {MANUFACTURER, PRODUCT, SERIAL};
    const size_t row = setup.value - (STRING_DESCRIPTOR << 8 | 1);
    if (row >= std::size(STRINGS) || setup.index != 0)
        return false;

    reply.u8(static_cast<uint8_t>(2 + 2 * STRINGS[row].size()));
    reply.u8(STRING_DESCRIPTOR);
    write_utf16(reply, STRINGS[row]);
    return setup.length == 2 || setup.length == reply.size();
}

// The device interface under which the vendor's software looks for interface 1.
bool answer_properties(const UsbSetup &setup, ByteWriter &reply)
{
    constexpr char16_t NAME[] = u"DeviceInterfaceGuid";
    constexpr char16_t VALUE[] = u"{72B0FDFE-53C5-46CE-AFEF-5B3558E3AFB4}";
    constexpr uint32_t HEADER_SIZE = 10;
    constexpr uint32_t PROPERTY_SIZE = 14 + sizeof NAME + sizeof VALUE;

    reply.u32le(HEADER_SIZE + PROPERTY_SIZE);
    reply.u16le(0x0100);
    reply.u16le(OS_PROPERTIES);
    reply.u16le(1);

    reply.u32le(PROPERTY_SIZE);
    reply.u32le(REG_SZ);
    reply.u16le(sizeof NAME);
    write_utf16(reply, {NAME, std::size(NAME)});
    reply.u32le(sizeof VALUE);
    write_utf16(reply, {VALUE, std::size(VALUE)});
    return setup.value == 1 && setup.index == OS_PROPERTIES &&
           (setup.length == HEADER_SIZE || setup.length == reply.size());
}

bool answer_serial(const UsbSetup &setup, ByteWriter &reply)
{
    reply.u8(SERIAL_REPORT);
    for (char16_t letter : SERIAL)
        reply.u8(static_cast<uint8_t>(letter));
    return setup.value == hid_feature(SERIAL_REPORT) && setup.index == PEN_INTERFACE && setup.length >= reply.size();
}

// The answers that are made of texts.
bool VirtualWacomIntuosProMControlRequest(const UsbSetup &setup, Bytes, ByteWriter &reply)
{
    const UsbRequest request = usb_request(setup);
    if (request == UsbRequest::GetDescriptor)
        return answer_string(setup, reply);
    if (request == GET_OS_INTERFACE_DESCRIPTOR)
        return answer_properties(setup, reply);
    return request == UsbRequest::GetReport && answer_serial(setup, reply);
}

constexpr bool within(int32_t value, int32_t low, int32_t high)
{
    return low <= value && value <= high;
}

uint32_t submit(VusbDevice &device, Bytes report)
{
    return vusb_succeeded(VirtualUsbEndpointWrite(device, REPORT_ENDPOINT, report)) ? ERROR_SUCCESS : GetLastError();
}

} // namespace

VusbStatus VirtualWacomIntuosProMDeviceCreate(VusbDevice &device)
{
    return vusb_model_plug(TABLET, false, device, VirtualWacomIntuosProMControlRequest);
}

std::optional<TabletPenReport> VirtualWacomIntuosProMDeviceFormatPenReport(const TabletPen &pen)
{
    if (!within(pen.x, 0, TABLET_WIDTH) || !within(pen.y, 0, TABLET_HEIGHT) ||
        !within(pen.pressure, 0, TABLET_PRESSURE_MAX) || !within(pen.tilt_x, TABLET_TILT_MIN, TABLET_TILT_MAX) ||
        !within(pen.tilt_y, TABLET_TILT_MIN, TABLET_TILT_MAX) || pen.distance > TABLET_DISTANCE_MAX)
        return std::nullopt;

    const bool in_range = pen.flags & TABLET_PEN_IN_RANGE;
    TabletPenReport report{};
    ByteWriter out{report};
    out.u8(PEN_REPORT);
    out.u8(pen.flags);
    out.little_endian(pen.x, 3);
    out.little_endian(pen.y, 3);
    out.u16le(in_range ? static_cast<uint16_t>(pen.pressure) : 0);
    out.u8(static_cast<uint8_t>(pen.tilt_x));
    out.u8(static_cast<uint8_t>(pen.tilt_y));
    out.zeros(4);
    if (in_range) {
        out.u8(pen.distance);
        out.bytes(PEN_IDENTITY);
        out.u16le(pen.flags & TABLET_PEN_INVERTED ? TOOL_ERASER : TOOL_PEN);
    } else if (pen.flags & TABLET_PEN_SENSED) {
        out.u8(TABLET_DISTANCE_MAX);
    }
    return report;
}

std::optional<TabletKeysReport> VirtualWacomIntuosProMDeviceFormatExpressKeysReport(const TabletKeys &keys)
{
    if (keys.ring > RING_POSITIONS)
        return std::nullopt;

    // The tablet counts the other way round.
    const auto ring = static_cast<uint8_t>(RING_UNTOUCHED + (keys.ring ? RING_POSITIONS - keys.ring : 0));
    return TabletKeysReport{KEYS_REPORT, keys.down, 0, keys.ring_button, ring};
}

uint32_t VirtualWacomIntuosProMDeviceSubmitPenReport(VusbDevice &device, const TabletPenReport &report)
{
    return submit(device, report);
}

uint32_t VirtualWacomIntuosProMDeviceSubmitExpressKeysReport(VusbDevice &device, const TabletKeysReport &report)
{
    return submit(device, report);
}

uint32_t VirtualWacomIntuosProMDeviceSubmitHeartbeat(VusbDevice &device)
{
    return submit(device, HEARTBEAT);
}
