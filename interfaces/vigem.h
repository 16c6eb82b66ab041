// The device-control interface of the ViGEmBus virtual gamepad driver. Every request is buffered and little-endian, and
// begins with two 32-bit words: its own size, and the serial number of the target that it concerns.
#pragma once

#include <guiddef.h>

#include <cstddef>
#include <cstdint>

constexpr GUID GUID_DEVINTERFACE_BUSENUM_VIGEM = {
    0x96E42B22, 0xF5E9, 0x42F8, {0xB0, 0x43, 0xED, 0x0F, 0x93, 0x2F, 0x01, 0x4F}};

constexpr uint32_t VIGEM_COMMON_VERSION = 1;

enum class VigemTargetType : uint32_t {
    Xbox360Wired = 0,
    DualShock4Wired = 2,
};

// `size` includes the two leading words and the padding at the end.
struct VigemRequest {
    uint32_t code;
    size_t size;
};

// VIGEM_COMMON_VERSION stands in the place of the serial number.
constexpr VigemRequest VIGEM_CHECK_VERSION{0x002AA00C, 8};

// Target type u32, vendor id u16, product id u16. The caller picks the serial number, from 1; one in use is refused.
constexpr VigemRequest VIGEM_PLUGIN_TARGET{0x002AA004, 16};
constexpr VigemRequest VIGEM_UNPLUG_TARGET{0x002AA008, 8};

// Completes once the target takes reports. Drivers before 1.17 answer ERROR_INVALID_PARAMETER.
constexpr VigemRequest VIGEM_WAIT_DEVICE_READY{0x002AA010, 8};

// Buttons u16, two triggers u8, four axes i16.
constexpr VigemRequest XUSB_SUBMIT_REPORT{0x002AA808, 20};

// The first 9 bytes behind the id of a USB input report or, from 1.17 on, all 63.
constexpr VigemRequest DS4_SUBMIT_REPORT{0x002AA80C, 20};
constexpr VigemRequest DS4_SUBMIT_REPORT_EX{0x002AA80C, 71};
constexpr size_t DS4_REPORT_SIZE = 9;

// Pending until a game sends output. The answer has the large motor, the small motor and the LED number, u8 each.
constexpr VigemRequest XUSB_REQUEST_NOTIFICATION{0x002AE804, 12};

// Likewise, with the small motor, the large motor and the light bar's red, green and blue.
constexpr VigemRequest DS4_REQUEST_NOTIFICATION{0x002AA810, 16};
