#include "drivers/display/edid.h"

#include "tesqua/bytes.h"

#include <numeric>

namespace {

constexpr size_t BLOCK_SIZE = 128;
constexpr uint32_t FIRST_SERIAL_NUMBER = 0x00845FED;

// clang-format off
constexpr uint8_t IDENTITY[] = {
    0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00,
    0x6A, 0x56, // Manufacturer "ZRV"
    0x10, 0x7A, // Product 0x7A10
};

constexpr uint8_t FEATURES[] = {
    17, 30,     // Made in week 17 of 2020
    1, 4,       // EDID 1.4
    0xA5,       // Digital, 8 bits per colour, DisplayPort
    53, 30,     // Size in centimetres
    120,        // Gamma 2.2
    0x3B,       // Active-off; RGB, YCbCr 4:4:4 and 4:2:2; the preferred timing is native; continuous frequency
    0x57, 0xE0, 0xA5, 0x54, 0x4F, 0x9D, 0x26, 0x12, 0x50, 0x54, // Chromaticity
    0x27, 0xCF, 0x00,                                           // Established timings
    0x71, 0x4F, 0x81, 0x80, 0x81, 0x40, 0x81, 0xC0,             // Seven standard timings
    0x81, 0x00, 0x95, 0x00, 0xB3, 0x00, 0x01, 0x01,
};

constexpr uint8_t DESCRIPTORS[] = {
    0, 0, 0, 0xFD, 0, // Range limits:
    48, 165,          //   vertical, in Hz
    193, 193,         //   horizontal, in kHz
    41,               //   pixel clock, in 10 MHz
    0x01, '\n', ' ', ' ', ' ', ' ', ' ', ' ', // No formula for further timings
    0, 0, 0, 0xFC, 0, 'M', 'o', 'r', 'v', 'e', 'k', 'V', 'D', 'A', '\n', ' ', ' ', ' ', // Name
    0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                            // Unused
    1, // Extension blocks
};

constexpr uint8_t EXTENSION_HEAD[] = {
    0x02, 0x03, // CTA-861, revision 3
    16,         // Where the detailed timings begin
    0x00,       // No underscan, audio or YCbCr
    0x40 | 11,  // Eleven video formats, the first of them native
    0x80 | 16, 5, 4, 3, 2, 1, 17, 18, 19, 20, 31,
};
// clang-format on

// All are 1920 x 1080, on 480 x 270 millimetres.
constexpr uint32_t WIDTH = 1920;
constexpr uint32_t HEIGHT = 1080;
constexpr uint32_t WIDTH_MM = 480;
constexpr uint32_t HEIGHT_MM = 270;

constexpr uint8_t SYNC_H_POSITIVE = 0x1A;
constexpr uint8_t SYNC_BOTH_POSITIVE = 0x1E;

struct Blanking {
    uint32_t total;
    uint8_t front_porch;
    uint8_t sync;
};

struct Timing {
    uint16_t clock_10khz;
    Blanking horizontal;
    Blanking vertical;
    uint8_t flags;
};

constexpr Timing PREFERRED_TIMING = {28550, {160, 48, 32}, {64, 3, 5}, SYNC_H_POSITIVE}; // 120 Hz

constexpr Timing EXTENSION_TIMINGS[] = {
    {19850, {160, 48, 32}, {44, 3, 5}, SYNC_H_POSITIVE},    // 85 Hz
    {23550, {160, 48, 32}, {53, 3, 5}, SYNC_H_POSITIVE},    // 100 Hz
    {32508, {136, 24, 32}, {18, 3, 5}, SYNC_H_POSITIVE},    // 144 Hz
    {40100, {160, 48, 32}, {89, 3, 5}, SYNC_H_POSITIVE},    // 165 Hz
    {14850, {280, 88, 44}, {45, 4, 5}, SYNC_BOTH_POSITIVE}, // 60 Hz
};

// Two numbers of 12 bits: their low bytes, then their high bits together.
void write_pair(ByteWriter &out, uint32_t first, uint32_t second)
{
    out.u8(static_cast<uint8_t>(first));
    out.u8(static_cast<uint8_t>(second));
    out.u8(static_cast<uint8_t>(first >> 8 << 4 | second >> 8));
}

void write_timing(ByteWriter &out, const Timing &timing)
{
    out.u16le(timing.clock_10khz);
    write_pair(out, WIDTH, timing.horizontal.total);
    write_pair(out, HEIGHT, timing.vertical.total);
    out.u8(timing.horizontal.front_porch);
    out.u8(timing.horizontal.sync);
    out.u8(static_cast<uint8_t>(timing.vertical.front_porch << 4 | timing.vertical.sync));
    out.zeros(1); // None of those four has high bits.
    write_pair(out, WIDTH_MM, HEIGHT_MM);
    out.zeros(2); // No borders.
    out.u8(timing.flags);
}

// Pads the block, and ends it with the byte that makes its sum zero.
void finish_block(ByteWriter &out)
{
    out.zeros(out.remaining() - 1);
    const Bytes written = out.written();
    out.u8(static_cast<uint8_t>(-std::accumulate(written.begin(), written.end(), 0)));
}

} // namespace

Edid qv_edid(uint32_t index)
{
    Edid edid;

    ByteWriter base{MutableBytes{edid}.first(BLOCK_SIZE)};
    base.bytes(IDENTITY);
    base.u32le(FIRST_SERIAL_NUMBER + index);
    base.bytes(FEATURES);
    write_timing(base, PREFERRED_TIMING);
    base.bytes(DESCRIPTORS);
    finish_block(base);

    ByteWriter extension{MutableBytes{edid}.last(BLOCK_SIZE)};
    extension.bytes(EXTENSION_HEAD);
    for (const Timing &timing : EXTENSION_TIMINGS)
        write_timing(extension, timing);
    finish_block(extension);
    return edid;
}
