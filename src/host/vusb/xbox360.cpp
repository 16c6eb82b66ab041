// A wired Xbox 360 controller.

#include "host/vusb/gamepads.h"
#include "host/vusb/model.h"

namespace {

constexpr uint8_t INPUT_ENDPOINT = 0x81;
constexpr uint8_t OUTPUT_ENDPOINT = 0x01;
constexpr uint8_t ENDPOINTS[] = {INPUT_ENDPOINT, 0x82, 0x83, 0x84, OUTPUT_ENDPOINT, 0x02, 0x03};

// A message in either direction begins with its type and its size.
constexpr uint16_t MESSAGE_STATE = 0x0014;
constexpr uint16_t MESSAGE_RUMBLE = 0x0008;
constexpr uint16_t MESSAGE_LED = 0x0103;
constexpr uint8_t STATE_TRAILER[] = {0x66, 0x05, 0x00, 0x00, 0x00, 0x00};
constexpr uint8_t LED_ACKNOWLEDGEMENT[] = {0x03, 0x03, 0x00};
constexpr size_t OUTPUT_MAX = 16;

constexpr UsbRequest GET_SERIAL_NUMBER{0xC001};
constexpr UsbRequest GET_OS_DESCRIPTOR{0xC090};
constexpr uint16_t OS_COMPATIBLE_IDS = 4;

// clang-format off
constexpr uint8_t DEVICE[] = {
    0x12, 0x01, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 0x08, // USB 2.0, control packets of 8 bytes
    0x5E, 0x04, 0x8E, 0x02, 0x14, 0x01,             // Vendor 045E, product 028E, release 1.14
    0x01, 0x02, 0x00, 0x01,                         // String indexes, one configuration
};

constexpr uint8_t CONFIGURATION[] = {
    0x09, 0x02, 0x99, 0x00, 0x04, 0x01, 0x00, 0xA0, 0xFA,                   // 4 interfaces, bus-powered, 500 mA
    0x09, 0x04, 0x00, 0x00, 0x02, 0xFF, 0x5D, 0x01, 0x00,                   // Interface 0: vendor class
    0x11, 0x21, 0x00, 0x01, 0x01, 0x25, 0x81, 0x14, 0x00, 0x00, 0x00, 0x00, //   The vendor's own descriptor
        0x13, 0x01, 0x08, 0x00, 0x00,
    0x07, 0x05, 0x81, 0x03, 0x20, 0x00, 0x04,                               //   Interrupt IN 0x81, 32 bytes
    0x07, 0x05, 0x01, 0x03, 0x20, 0x00, 0x08,                               //   Interrupt OUT 0x01, 32 bytes
    0x09, 0x04, 0x01, 0x00, 0x04, 0xFF, 0x5D, 0x03, 0x00,                   // Interface 1: vendor class
    0x1B, 0x21, 0x00, 0x01, 0x01, 0x01, 0x82, 0x40, 0x01, 0x02, 0x20, 0x16, //   The vendor's own descriptor
        0x83, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x16, 0x03, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00,
    0x07, 0x05, 0x82, 0x03, 0x20, 0x00, 0x02,                               //   Interrupt IN 0x82, 32 bytes
    0x07, 0x05, 0x02, 0x03, 0x20, 0x00, 0x04,                               //   Interrupt OUT 0x02, 32 bytes
    0x07, 0x05, 0x83, 0x03, 0x20, 0x00, 0x40,                               //   Interrupt IN 0x83, 32 bytes
    0x07, 0x05, 0x03, 0x03, 0x20, 0x00, 0x10,                               //   Interrupt OUT 0x03, 32 bytes
    0x09, 0x04, 0x02, 0x00, 0x01, 0xFF, 0x5D, 0x02, 0x00,                   // Interface 2: vendor class
    0x09, 0x21, 0x00, 0x01, 0x01, 0x22, 0x84, 0x07, 0x00,                   //   The vendor's own descriptor
    0x07, 0x05, 0x84, 0x03, 0x20, 0x00, 0x10,                               //   Interrupt IN 0x84, 32 bytes
    0x09, 0x04, 0x03, 0x00, 0x00, 0xFF, 0xFD, 0x13, 0x04,                   // Interface 3: vendor class
    0x06, 0x41, 0x00, 0x01, 0x01, 0x03,                                     //   The vendor's own descriptor
};

constexpr uint8_t COMPATIBLE_IDS[40] = {
    40, 0, 0, 0, 0x00, 0x01, OS_COMPATIBLE_IDS, 0, 1, 0, 0, 0, 0, 0, 0, 0, // Size, version 1.0, one function
    0, 1, 'X', 'U', 'S', 'B', '1', '0',                                    // Interface 0
};

constexpr ControlAnswer ANSWERS[] = {
    // request              value index              length  reply
    {UsbRequest::GetStatus, 0,    0,                 2,      REPLY<0x02, 0x00>},
    {GET_SERIAL_NUMBER,     0,    0,                 4,      REPLY<0x31, 0x3F, 0xCF, 0xDC>},
    {GET_OS_DESCRIPTOR,     0,    OS_COMPATIBLE_IDS, 16,     COMPATIBLE_IDS},
    {GET_OS_DESCRIPTOR,     0,    OS_COMPATIBLE_IDS, 40,     COMPATIBLE_IDS},
};
// clang-format on

constexpr VusbModel XBOX360{
    .kind = VusbDeviceKind::Xbox360,
    .identity = {VusbSpeed::Full, u"\u00C2\u00A9Microsoft Corporation", u"Controller", DEVICE, CONFIGURATION},
    .endpoints = ENDPOINTS,
    .answers = ANSWERS,
};

// False when the message holds no news.
bool take_output(VusbDevice &device, Bytes message, Xbox360Feedback &feedback)
{
    ByteReader in{message};
    const uint16_t header = in.u16be();
    if (message.size() != (header & 0xFFu))
        return false;

    if (header == MESSAGE_LED) {
        feedback.news = Xbox360Feedback::News::Led;
        feedback.led = in.u8();
        VirtualUsbEndpointWrite(device, INPUT_ENDPOINT, LED_ACKNOWLEDGEMENT);
    } else if (header == MESSAGE_RUMBLE) {
        in.skip(1);
        feedback.news = Xbox360Feedback::News::Rumble;
        feedback.large_motor = in.u8();
        feedback.small_motor = in.u8();
    }
    return header == MESSAGE_LED || header == MESSAGE_RUMBLE;
}

} // namespace

VusbStatus VirtualXbox360DeviceCreate(VusbDevice &device, std::function<void(const Xbox360Feedback &)> feedback)
{
    auto on_output = [&device, feedback, last = Xbox360Feedback{}](Bytes message) mutable {
        if (take_output(device, message, last))
            feedback(last);
    };

    const VusbStatus status = vusb_model_plug(XBOX360, false, device);
    if (vusb_succeeded(status))
        vusb_model_listen(device, OUTPUT_ENDPOINT, OUTPUT_MAX, on_output);
    return status;
}

VusbStatus VirtualXbox360DeviceSubmitReport(VusbDevice &device, std::span<const uint8_t, XBOX360_STATE_SIZE> state)
{
    uint8_t message[MESSAGE_STATE & 0xFF];
    ByteWriter out{message};
    out.u16be(MESSAGE_STATE);
    out.bytes(state);
    out.bytes(STATE_TRAILER);
    return VirtualUsbEndpointWrite(device, INPUT_ENDPOINT, message);
}
