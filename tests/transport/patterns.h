#pragma once

#include <cstdint>
#include <random>
#include <vector>

// Bytes that differ from seed to seed and repeat nowhere, so that a misplaced segment shows.
inline std::vector<uint8_t> pattern(size_t size, uint32_t seed)
{
    std::minstd_rand random{seed + 1};
    std::vector<uint8_t> bytes(size);
    for (uint8_t &byte : bytes)
        byte = static_cast<uint8_t>(random() >> 8);
    return bytes;
}
