#include "host/vusb/microphone_device.h"

#include "host/vusb/model.h"

namespace {

constexpr uint8_t SOUND_ENDPOINT = 0x81;
constexpr uint8_t ENDPOINTS[] = {SOUND_ENDPOINT};
constexpr uint32_t PACKETS_PER_FRAME = 10;

// clang-format off
constexpr uint8_t DEVICE[] = {
    0x12, 0x01, 0x10, 0x01, 0x00, 0x00, 0x00, 0x08, // USB 1.1, control packets of 8 bytes
    0x55, 0xF0, 0x55, 0xF0, 0x00, 0x01,             // Vendor F055, product F055, release 1.00
    0x01, 0x02, 0x00, 0x01,                         // String indexes, one configuration
};

constexpr uint8_t CONFIGURATION[] = {
    0x09, 0x02, 0x64, 0x00, 0x02, 0x01, 0x00, 0x80, 0x0A,                   // 2 interfaces, bus-powered, 20 mA
    0x09, 0x04, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00,                   // Interface 0: audio control
    0x09, 0x24, 0x01, 0x00, 0x01, 0x1E, 0x00, 0x01, 0x01,                   //   Audio 1.0 header
    0x0C, 0x24, 0x02, 0x01, 0x01, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, //   Input terminal 1
    0x09, 0x24, 0x03, 0x02, 0x01, 0x01, 0x00, 0x01, 0x00,                   //   Output terminal 2
    0x09, 0x04, 0x01, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00,                   // Interface 1: audio streaming
    0x09, 0x04, 0x01, 0x01, 0x01, 0x01, 0x02, 0x00, 0x00,                   // Interface 1, setting 1: audio streaming
    0x07, 0x24, 0x01, 0x02, 0x01, 0x01, 0x00,                               //   PCM, terminal 2
    0x0B, 0x24, 0x02, 0x01, 0x01, 0x02, 0x10, 0x01, 0x80, 0xBB, 0x00,       //   1 channel, 16 bits, 48 kHz
    0x09, 0x05, 0x81, 0x05, 0x60, 0x00, 0x04, 0x00, 0x00,                   //   Isochronous IN 0x81, 96 bytes
    0x07, 0x25, 0x01, 0x00, 0x00, 0x00, 0x00,                               //   No endpoint controls
};
// clang-format on

constexpr VusbModel MICROPHONE{
    .kind = VusbDeviceKind::Microphone,
    .identity = {VusbSpeed::High, u"Morvek", u"Morvek Virtual Audio", DEVICE, CONFIGURATION},
    .endpoints = ENDPOINTS,
};

} // namespace

VusbStatus VirtualMicrophoneDeviceCreate(VusbDevice &device, bool persistent)
{
    return vusb_model_plug(MICROPHONE, persistent, device);
}

VusbStatus VirtualMicrophoneDeviceOpenByPortNumber(VusbDevice &device, uint32_t port)
{
    return vusb_model_reopen(MICROPHONE, port, device);
}

VusbStatus VirtualMicrophoneDeviceSubmitFrame(VusbDevice &device, const MicrophoneFrame &frame)
{
    const Bytes samples{reinterpret_cast<const uint8_t *>(frame.data()), sizeof frame};
    return vusb_isochronous_write(device, SOUND_ENDPOINT, samples, PACKETS_PER_FRAME);
}
