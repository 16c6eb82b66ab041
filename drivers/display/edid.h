// How a virtual monitor describes itself: an EDID 1.4 base block and one CTA-861 extension.
#pragma once

#include <array>
#include <cstdint>

using Edid = std::array<uint8_t, 256>;

// The monitors differ in their serial number, by which Windows remembers each one's place and mode.
Edid qv_edid(uint32_t index);
