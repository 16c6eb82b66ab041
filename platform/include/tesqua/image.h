// Encoded pictures to and from pixels: four bytes each, rows tightly packed, top row first. Any thread.
// Results are for TSQ_Free, and null on failure.
#pragma once

#include <cstddef>
#include <cstdint>

enum class TSQ_ImageCompression {
    Png,
    Jpeg,
};

// Larger pictures are refused. A side always fits 16 bits.
constexpr uint32_t TSQ_IMAGE_MAX_SIDE = 0xFFFF;
constexpr uint64_t TSQ_IMAGE_MAX_PIXELS = 8192 * 8192;

// Takes B, G, R, A.
void *TSQ_CompressImage(TSQ_ImageCompression method, const void *pixels, uint32_t width, uint32_t height, size_t *size);

// These give R, G, B, A.
void *TSQ_DecompressImage(const void *data, size_t size, uint32_t *width, uint32_t *height);
void *TSQ_GetProgramIcon(const char *path, uint32_t *width, uint32_t *height);
