// The PC scan code (set 1) of each USB HID keyboard usage that guests can send.
#pragma once

#include <cstdint>

constexpr uint16_t SCAN_CODE_EXTENDED = 0xE000; // The high byte of a key that is sent behind the E0 prefix.

// 0 for a usage that has none.
uint16_t scan_code_for_usage(uint32_t usage);
