// What the virtual display driver and its client agree on: how the driver is found, its requests, and how its monitors
// are recognised.
#pragma once

#include "tesqua/bytes.h"

#include <guiddef.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

constexpr GUID GUID_DEVINTERFACE_QV = {0x00B41627, 0x04C4, 0x429E, {0xA2, 0x6E, 0x02, 0x65, 0xCF, 0x50, 0xC8, 0xFA}};

// Windows derives it from the manufacturer and the product code in the EDID.
constexpr std::wstring_view QV_MONITOR_HARDWARE_ID = L"MONITOR\\ZRV7A10";

// By the device id in the list of display devices.
constexpr bool qv_is_virtual_monitor(std::wstring_view device_id)
{
    return device_id.starts_with(QV_MONITOR_HARDWARE_ID);
}

constexpr uint32_t QV_MONITOR_MAX = 16;
constexpr uint32_t QV_DRIVER_VERSION = 41; // The major version is in the upper 16 bits.
// The driver makes one change of its monitors at a time, and pauses this long after each, for Windows to rearrange the
// desktop before the next.
constexpr uint32_t QV_SETTLE_MS = 3000;

// All are buffered, and take a QvIoctlInput.
constexpr uint32_t IOCTL_QV_MONITOR_ADD = 0x0022E004;    // Answers the index, or QV_MONITOR_MAX when none is free.
constexpr uint32_t IOCTL_QV_MONITOR_REMOVE = 0x0022A008; // The only one whose input has an index.
constexpr uint32_t IOCTL_QV_PING = 0x0022A00C;           // A second without one removes every monitor.
constexpr uint32_t IOCTL_QV_VERSION = 0x0022E010;        // Answers QV_DRIVER_VERSION.

using QvIoctlInput = std::array<uint8_t, 32>;
using QvIoctlAnswer = std::array<uint8_t, 4>; // A little-endian number.

inline QvIoctlInput qv_write_input(uint32_t index = 0)
{
    QvIoctlInput input{};
    ByteWriter out{input};
    out.u8(0);
    out.u32le(index);
    return input;
}

// Gives the index.
inline std::optional<uint32_t> qv_parse_input(Bytes input)
{
    ByteReader in{input};
    if (input.size() != sizeof(QvIoctlInput) || in.u8() != 0)
        return std::nullopt;
    return in.u32le();
}
