// The encoder behind every vendor's stand-in: a Direct3D 11 texture in, an H.264 access unit out, with no delay.
#pragma once

#include "tesqua/win32.h"

#include <d3d11.h>

#include <cstdint>
#include <map>
#include <span>
#include <vector>

struct x264_t;

struct EncoderSettings {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t fps = 0;
    uint32_t bits_per_second = 0;
    uint32_t buffer_bits = 0;
    uint32_t idr_period = 0; // 0 for none.
    bool full_range = false;
    bool h265 = false;
};

class SoftEncoder {
public:
    // Takes all the references to the device that it will ever need.
    SoftEncoder(ID3D11Device *device, const EncoderSettings &settings);
    SoftEncoder(const SoftEncoder &) = delete;
    ~SoftEncoder();

    void set_bitrate(uint32_t bits_per_second);

    // The unit lasts until the next call. The fault "unit_size=N" pads it to N bytes.
    std::span<uint8_t> encode(ID3D11Texture2D *texture, bool key_frame);

private:
    void read(ID3D11Texture2D *texture);

    const EncoderSettings settings_;
    const uint32_t width_ = settings_.width & ~1u;
    const uint32_t height_ = settings_.height & ~1u;
    ID3D11Device *const device_;
    ComPtr<ID3D11DeviceContext> context_;
    std::map<DXGI_FORMAT, ComPtr<ID3D11Texture2D>> staging_;
    std::vector<uint8_t> nv12_ = std::vector<uint8_t>(width_ * height_ * 3 / 2);
    std::vector<uint8_t> unit_;
    x264_t *x264_ = nullptr;
    int64_t frames_ = 0;
};

D3D11_TEXTURE2D_DESC describe(ID3D11Texture2D *texture);
