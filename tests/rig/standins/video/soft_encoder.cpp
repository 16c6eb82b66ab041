#include "soft_encoder.h"

#include "runtime.h"

#include <x264.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr int THREADS = 4; // They share the slices of one picture.
constexpr float QUALITY = 18;
constexpr int BT709 = 1;

// BT.709 in 1/16384.
struct Matrix {
    int luma[3];
    int blue[3];
    int red[3];
    int black;
};
constexpr Matrix LIMITED_RANGE{{2991, 10064, 1016}, {-1649, -5547, 7196}, {7196, -6536, -660}, 16};
constexpr Matrix FULL_RANGE{{3483, 11718, 1183}, {-1877, -6314, 8191}, {8191, -7440, -751}, 0};

// Where the upper eight bits of red, green and blue lie in a pixel.
struct Layout {
    DXGI_FORMAT format;
    int shift[3];
};
constexpr Layout LAYOUTS[] = {
    {DXGI_FORMAT_B8G8R8A8_UNORM, {16, 8, 0}},
    {DXGI_FORMAT_R8G8B8A8_UNORM, {0, 8, 16}},
    {DXGI_FORMAT_R10G10B10A2_UNORM, {2, 12, 22}},
};

// Two rows of pixels, in loops that the compiler turns into vector code.
__attribute__((target("avx2"))) void convert_rows(const uint32_t *__restrict upper, const uint32_t *__restrict lower,
                                                  size_t width, const Layout layout, const Matrix matrix,
                                                  uint8_t *__restrict luma, uint8_t *__restrict chroma)
{
    const auto channel = [&](uint32_t pixel, int index) __attribute__((always_inline)) {
        return static_cast<int>(pixel >> layout.shift[index] & 0xFF);
    };
    for (const uint32_t *row : {upper, lower}) {
        for (size_t x = 0; x < width; x++) {
            int sum = (matrix.black << 14) + (1 << 13);
            for (int index = 0; index < 3; index++)
                sum += matrix.luma[index] * channel(row[x], index);
            luma[x] = static_cast<uint8_t>(sum >> 14);
        }
        luma += width;
    }
    for (size_t pair = 0; pair < width / 2; pair++) {
        int blue = (128 << 16) + (1 << 15);
        int red = blue;
        for (int index = 0; index < 3; index++) {
            const int four = channel(upper[2 * pair], index) + channel(upper[2 * pair + 1], index) +
                             channel(lower[2 * pair], index) + channel(lower[2 * pair + 1], index);
            blue += matrix.blue[index] * four;
            red += matrix.red[index] * four;
        }
        chroma[2 * pair] = static_cast<uint8_t>(blue >> 16);
        chroma[2 * pair + 1] = static_cast<uint8_t>(red >> 16);
    }
}

ComPtr<ID3D11Texture2D> create_staging(ID3D11Device *device, DXGI_FORMAT format, uint32_t width, uint32_t height)
{
    const D3D11_TEXTURE2D_DESC desc{.Width = width,
                                    .Height = height,
                                    .MipLevels = 1,
                                    .ArraySize = 1,
                                    .Format = format,
                                    .SampleDesc = {.Count = 1},
                                    .Usage = D3D11_USAGE_STAGING,
                                    .CPUAccessFlags = D3D11_CPU_ACCESS_READ};
    ComPtr<ID3D11Texture2D> texture;
    REQUIRE(SUCCEEDED(device->CreateTexture2D(&desc, nullptr, texture.put())));
    return texture;
}

int kilo(uint32_t value)
{
    return static_cast<int>(std::max(value / 1000, 1u));
}

} // namespace

D3D11_TEXTURE2D_DESC describe(ID3D11Texture2D *texture)
{
    D3D11_TEXTURE2D_DESC desc;
    texture->GetDesc(&desc);
    return desc;
}

SoftEncoder::SoftEncoder(ID3D11Device *device, const EncoderSettings &settings) : settings_(settings), device_(device)
{
    device->GetImmediateContext(context_.put());
    for (const Layout &layout : LAYOUTS)
        staging_[layout.format] = create_staging(device, layout.format, settings.width, settings.height);
    staging_[DXGI_FORMAT_NV12] = create_staging(device, DXGI_FORMAT_NV12, width_, height_);

    x264_param_t param;
    x264_param_default_preset(&param, "ultrafast", "zerolatency");
    param.i_log_level = X264_LOG_ERROR;
    param.i_threads = THREADS;
    param.i_csp = X264_CSP_NV12;
    param.i_width = static_cast<int>(width_);
    param.i_height = static_cast<int>(height_);
    param.i_fps_num = settings.fps;
    param.i_fps_den = 1;
    param.i_keyint_max = settings.idr_period ? std::min<uint32_t>(settings.idr_period, X264_KEYINT_MAX_INFINITE)
                                             : X264_KEYINT_MAX_INFINITE;
    param.rc.f_rf_constant = QUALITY;
    param.rc.i_vbv_max_bitrate = kilo(settings.bits_per_second);
    param.rc.i_vbv_buffer_size = kilo(settings.buffer_bits);
    param.vui.b_fullrange = settings.full_range;
    param.vui.i_colorprim = param.vui.i_transfer = param.vui.i_colmatrix = BT709;
    x264_ = x264_encoder_open(&param);
    REQUIRE(x264_);
}

SoftEncoder::~SoftEncoder()
{
    x264_encoder_close(x264_);
}

void SoftEncoder::set_bitrate(uint32_t bits_per_second)
{
    x264_param_t param;
    x264_encoder_parameters(x264_, &param);
    param.rc.i_vbv_max_bitrate = kilo(bits_per_second);
    param.rc.i_vbv_buffer_size = kilo(settings_.buffer_bits);
    REQUIRE(x264_encoder_reconfig(x264_, &param) == 0);
}

void SoftEncoder::read(ID3D11Texture2D *texture)
{
    ComPtr<ID3D11Device> owner;
    texture->GetDevice(owner.put());
    const D3D11_TEXTURE2D_DESC desc = describe(texture);
    REQUIRE(owner == device_ && desc.Usage == D3D11_USAGE_DEFAULT && staging_.contains(desc.Format));
    ID3D11Texture2D *staging = staging_[desc.Format];
    REQUIRE(desc.Width == describe(staging).Width && desc.Height == describe(staging).Height);

    D3D11_MAPPED_SUBRESOURCE mapped;
    context_->CopyResource(staging, texture);
    REQUIRE(SUCCEEDED(context_->Map(staging, 0, D3D11_MAP_READ, 0, &mapped)));
    const auto row = [&](size_t y) {
        return reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(mapped.pData) + y * mapped.RowPitch);
    };

    if (desc.Format == DXGI_FORMAT_NV12) {
        for (size_t y = 0; y < height_ * 3 / 2; y++)
            memcpy(&nv12_[y * width_], row(y), width_);
    } else {
        const Layout &layout = *std::ranges::find(LAYOUTS, desc.Format, &Layout::format);
        for (size_t y = 0; y < height_; y += 2)
            convert_rows(row(y), row(y + 1), width_, layout, settings_.full_range ? FULL_RANGE : LIMITED_RANGE,
                         &nv12_[y * width_], &nv12_[(height_ + y / 2) * width_]);
    }
    context_->Unmap(staging, 0);
}

std::span<uint8_t> SoftEncoder::encode(ID3D11Texture2D *texture, bool key_frame)
{
    if (settings_.h265)
        contract_broken("the rig has no H.265 encoder");
    read(texture);

    const int stride = static_cast<int>(width_);
    x264_picture_t picture;
    x264_picture_init(&picture);
    picture.i_pts = frames_++;
    picture.i_type = key_frame ? X264_TYPE_IDR : X264_TYPE_AUTO;
    picture.img = {X264_CSP_NV12, 2, {stride, stride}, {nv12_.data(), &nv12_[width_ * height_]}};

    x264_picture_t coded;
    x264_nal_t *nals = nullptr;
    int count = 0;
    const int size = x264_encoder_encode(x264_, &nals, &count, &picture, &coded);
    REQUIRE(size > 0);
    unit_.assign(nals->p_payload, nals->p_payload + size);
    unit_.resize(fault(0, "unit_size").value_or(size));
    return unit_;
}
