#include "soft_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "runtime.h"

namespace {

template <typename Sample>
const Sample *row_of(const AVFrame &picture, int plane, size_t y)
{
    return reinterpret_cast<const Sample *>(picture.data[plane] + y * picture.linesize[plane]);
}

template <typename Sample, int SHIFT>
void write_samples(const AVFrame &picture, const PictureFormat format, uint8_t *planes, size_t pitch)
{
    const auto target = [&](size_t plane, size_t y) {
        return reinterpret_cast<Sample *>(planes + (plane * format.coded_height + y) * pitch);
    };
    for (int plane = 0; plane < (format.yuv444 ? 3 : 1); plane++) {
        for (size_t y = 0; y < format.height; y++) {
            const Sample *from = row_of<Sample>(picture, plane, y);
            Sample *to = target(plane, y);
            for (size_t x = 0; x < format.width; x++)
                to[x] = from[x] << SHIFT;
        }
    }
    for (size_t y = 0; !format.yuv444 && y < format.height / 2; y++) {
        const Sample *blue = row_of<Sample>(picture, 1, y);
        const Sample *red = row_of<Sample>(picture, 2, y);
        Sample *to = target(1, y);
        for (size_t x = 0; x < format.width / 2; x++) {
            to[2 * x] = blue[x] << SHIFT;
            to[2 * x + 1] = red[x] << SHIFT;
        }
    }
}

} // namespace

SoftDecoder::SoftDecoder(bool h265)
    : context_(avcodec_alloc_context3(avcodec_find_decoder(h265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264))),
      picture_(av_frame_alloc())
{
    context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    REQUIRE(avcodec_open2(context_, nullptr, nullptr) == 0);
}

SoftDecoder::~SoftDecoder()
{
    av_frame_free(&picture_);
    avcodec_free_context(&context_);
}

std::optional<PictureFormat> SoftDecoder::decode(std::span<const uint8_t> unit)
{
    AVPacket packet{.data = const_cast<uint8_t *>(unit.data()), .size = static_cast<int>(unit.size())};
    if (avcodec_send_packet(context_, &packet) < 0 || avcodec_receive_frame(context_, picture_) < 0 ||
        fault(0, "no_picture"))
        return std::nullopt;

    const int pixels = picture_->format;
    const auto coded = [](int size) -> uint32_t { return fault(0, "coded_size").value_or((size + 15) & ~15); };
    return format_ = {
               .width = static_cast<uint32_t>(picture_->width),
               .height = static_cast<uint32_t>(picture_->height),
               .coded_width = coded(picture_->width),
               .coded_height = coded(picture_->height),
               .yuv444 = pixels == AV_PIX_FMT_YUV444P || pixels == AV_PIX_FMT_YUV444P10,
               .ten_bit = pixels == AV_PIX_FMT_YUV420P10 || pixels == AV_PIX_FMT_YUV444P10,
               .full_range = picture_->color_range == AVCOL_RANGE_JPEG,
           };
}

void SoftDecoder::write_planes(uint8_t *planes, size_t pitch) const
{
    if (format_.ten_bit)
        write_samples<uint16_t, 6>(*picture_, format_, planes, pitch);
    else
        write_samples<uint8_t, 0>(*picture_, format_, planes, pitch);
}

void SoftDecoder::write_packed(uint8_t *pixels, size_t pitch) const
{
    for (size_t y = 0; y < format_.height; y++) {
        for (size_t x = 0; x < format_.width; x++) {
            const auto sample = [&](int plane) -> uint32_t {
                return format_.ten_bit ? row_of<uint16_t>(*picture_, plane, y)[x]
                                       : row_of<uint8_t>(*picture_, plane, y)[x];
            };
            reinterpret_cast<uint32_t *>(pixels + y * pitch)[x] =
                format_.ten_bit ? 3u << 30 | sample(2) << 20 | sample(0) << 10 | sample(1)
                                : 255u << 24 | sample(0) << 16 | sample(1) << 8 | sample(2);
        }
    }
}
