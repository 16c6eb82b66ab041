// The decoder behind every vendor's stand-in: an H.264 or H.265 access unit in, a picture out, with no delay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

struct AVCodecContext;
struct AVFrame;

struct PictureFormat {
    uint32_t width;
    uint32_t height;
    uint32_t coded_width; // The fault "coded_size=N" makes both N.
    uint32_t coded_height;
    bool yuv444;
    bool ten_bit;
    bool full_range;

    uint32_t sample_size() const { return ten_bit ? 2 : 1; }
    uint32_t rows_of_all_planes() const { return yuv444 ? coded_height * 3 : coded_height * 3 / 2; }
};

class SoftDecoder {
public:
    explicit SoftDecoder(bool h265);
    SoftDecoder(const SoftDecoder &) = delete;
    ~SoftDecoder();

    // Nothing when the unit has no picture, or under the fault "no_picture".
    std::optional<PictureFormat> decode(std::span<const uint8_t> unit);

    // The last picture as NV12, P010 or three planes; each has the coded height, and ten bits are the upper ones.
    void write_planes(uint8_t *planes, size_t pitch) const;

    // The last picture, which is 4:4:4, as AYUV or Y410.
    void write_packed(uint8_t *pixels, size_t pitch) const;

private:
    AVCodecContext *context_;
    AVFrame *picture_;
    PictureFormat format_{};
};
