#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Pairs of hex digits, with blanks anywhere between them.
inline std::vector<uint8_t> from_hex(std::string text)
{
    std::erase(text, ' ');
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}
