// The fixed-size record in which a guest feeds the host's virtual pen tablet and microphone. It travels in a
// DeviceReport (control.h).
#pragma once

#include "transport/stream_input.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

constexpr size_t DEVICE_RECORD_SIZE = 1932;
constexpr size_t MICROPHONE_DATA_MAX = 1920;

// Which of the host's virtual devices a record is meant for.
struct DeviceAddress {
    uint8_t number = 0;
    uint16_t vendor_id = 0;
    uint16_t product_id = 0;

    bool operator==(const DeviceAddress &) const = default;
};

constexpr DeviceAddress DEVICE_TABLET{0, 0x056A, 0x0357};
constexpr DeviceAddress DEVICE_MICROPHONE{1, 0xF055, 0xF055};

// A peer may send any other value.
enum class TabletControl : uint32_t {
    Key = 0,
    TouchStrip = 1,
    TouchRing = 2,
};

// One of the controls on the tablet's body.
struct TabletControlInput {
    TabletControl control = TabletControl::Key;
    uint16_t position = 0; // of a strip or ring
    uint8_t tablet = 0;
    uint8_t index = 0;
    uint8_t state = 0; // whether a key is down; the mode of a strip or ring
};

struct MicrophonePacket {
    std::span<const uint8_t> data; // one Opus packet or mono 16-bit samples, at most MICROPHONE_DATA_MAX bytes
    bool opus = false;
};

using DeviceRecord = std::variant<PenInput, TabletControlInput, MicrophonePacket>;
using DeviceRecordBytes = std::array<uint8_t, DEVICE_RECORD_SIZE>;

DeviceRecordBytes device_record_write(const DeviceRecord &record);

// A short record counts as filled up with zeros. Nothing for an empty or oversized one, an unknown kind, or microphone
// data that is not all there. Microphone data points into `bytes`.
std::optional<DeviceRecord> device_record_parse(std::span<const uint8_t> bytes);
