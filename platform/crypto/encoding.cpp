// CRC-32, hexadecimal text and byte order.
#include "tesqua/bytes.h"
#include "tesqua/crypto.h"
#include "tesqua/log.h"

#include <array>
#include <bit>
#include <charconv>

static_assert(std::endian::native == std::endian::little);

namespace {

constexpr uint32_t CRC32_POLYNOMIAL = 0xEDB88320;

constexpr auto CRC32_TABLE = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t byte = 0; byte < table.size(); byte++) {
        uint32_t crc = byte;
        for (int bit = 0; bit < 8; bit++)
            crc = crc & 1 ? crc >> 1 ^ CRC32_POLYNOMIAL : crc >> 1;
        table[byte] = crc;
    }
    return table;
}();

} // namespace

uint32_t TSQ_CRC32(uint32_t crc, const void *data, size_t size)
{
    crc = ~crc;
    for (uint8_t byte : Bytes{static_cast<const uint8_t *>(data), size})
        crc = crc >> 8 ^ CRC32_TABLE[(crc ^ byte) & 0xFF];
    return ~crc;
}

bool TSQ_BytesToHex(const void *bytes, size_t size, char *hex, size_t hex_size)
{
    constexpr char DIGITS[] = "0123456789abcdef";
    if (hex_size == 0)
        return false;

    size_t count = std::min(size, (hex_size - 1) / 2);
    for (uint8_t byte : Bytes{static_cast<const uint8_t *>(bytes), count}) {
        *hex++ = DIGITS[byte >> 4];
        *hex++ = DIGITS[byte & 0xF];
    }
    *hex = '\0';

    if (count < size)
        TSQ_Log(__func__, "'hex' not large enough, truncated");
    return count == size;
}

std::string hex_text(std::span<const uint8_t> bytes)
{
    std::string hex(2 * bytes.size(), '\0');
    TSQ_BytesToHex(bytes.data(), bytes.size(), hex.data(), hex.size() + 1);
    return hex;
}

bool TSQ_HexToBytes(const char *hex, void *bytes, size_t size)
{
    for (size_t i = 0; hex[i]; i++) {
        uint8_t nibble = 0;
        if (std::from_chars(hex + i, hex + i + 1, nibble, 16).ec != std::errc{}) {
            TSQ_Log(__func__, "Invalid hex character %d", static_cast<int8_t>(hex[i]));
            return false;
        }
        if (i / 2 >= size) {
            TSQ_Log(__func__, "'bytes' not large enough, truncated");
            return false;
        }

        uint8_t &byte = static_cast<uint8_t *>(bytes)[i / 2];
        byte = i % 2 == 0 ? nibble << 4 : byte | nibble;
    }
    return true;
}

uint16_t TSQ_SwapToBE16(uint16_t value)
{
    return __builtin_bswap16(value);
}

uint32_t TSQ_SwapToBE32(uint32_t value)
{
    return __builtin_bswap32(value);
}

uint16_t TSQ_SwapFromBE16(uint16_t value)
{
    return __builtin_bswap16(value);
}

uint32_t TSQ_SwapFromBE32(uint32_t value)
{
    return __builtin_bswap32(value);
}

uint64_t TSQ_Swap64(uint64_t value)
{
    return __builtin_bswap64(value);
}
