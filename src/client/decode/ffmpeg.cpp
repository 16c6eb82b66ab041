// Software decoding of H.264 and H.265, with 4:4:4 and 10 bits.
#include "client/decode/ffmpeg.h"

#include "client/decode/backend.h"
#include "core/status.h"
#include "tesqua/system.h"
#include "tesqua/thread.h"

#include <algorithm>
#include <cstring>
#include <optional>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

constexpr const char *COMPONENT = "ffmpeg";
constexpr const char *VERSION = "4.2.3s";

struct PixelFormat {
    AVPixelFormat id;
    FrameChroma chroma;
    bool ten_bit;
};

constexpr PixelFormat PIXEL_FORMATS[] = {
    {AV_PIX_FMT_YUV420P, FrameChroma::Yuv420, false},    {AV_PIX_FMT_YUVJ420P, FrameChroma::Yuv420, false},
    {AV_PIX_FMT_YUV444P, FrameChroma::Yuv444, false},    {AV_PIX_FMT_YUVJ444P, FrameChroma::Yuv444, false},
    {AV_PIX_FMT_YUV420P10LE, FrameChroma::Yuv420, true}, {AV_PIX_FMT_YUV444P10LE, FrameChroma::Yuv444, true},
};

std::atomic<ModuleFetchFunc> module_fetch{nullptr};

SharedLibrary load_library(const char *file_name)
{
    const ModuleFetchFunc fetch = module_fetch;
    TSQ_SO *library = fetch ? fetch(COMPONENT, VERSION, file_name) : nullptr;
    return SharedLibrary{library ? library : TSQ_SOLoad(file_name)};
}

// The second depends on the first, and finds it only when it is loaded already.
struct Libraries {
    SharedLibrary avutil = load_library("avutil-56.dll");
    SharedLibrary avcodec = avutil ? load_library("avcodec-58.dll") : SharedLibrary{};
};

struct FfmpegDecoder {
    ~FfmpegDecoder()
    {
        if (context)
            free_context(&context);
        if (picture)
            frame_free(&picture);
    }

    Libraries libraries;
    decltype(&av_frame_alloc) frame_alloc = nullptr;
    decltype(&av_frame_free) frame_free = nullptr;
    decltype(&avcodec_find_decoder) find_decoder = nullptr;
    decltype(&avcodec_alloc_context3) alloc_context = nullptr;
    decltype(&avcodec_free_context) free_context = nullptr;
    decltype(&avcodec_open2) open = nullptr;
    decltype(&avcodec_send_packet) send_packet = nullptr;
    decltype(&avcodec_receive_frame) receive_frame = nullptr;
    AVCodecContext *context = nullptr;
    AVFrame *picture = nullptr;
};

template <typename Function>
bool find_symbol(TSQ_SO *library, const char *name, Function *&function)
{
    function = reinterpret_cast<Function *>(TSQ_SOGetSymbol(library, name));
    return function != nullptr;
}

bool find_symbols(FfmpegDecoder &decoder)
{
    TSQ_SO *avutil = decoder.libraries.avutil;
    TSQ_SO *avcodec = decoder.libraries.avcodec;
    return avcodec && find_symbol(avutil, "av_frame_alloc", decoder.frame_alloc) &&
           find_symbol(avutil, "av_frame_free", decoder.frame_free) &&
           find_symbol(avcodec, "avcodec_find_decoder", decoder.find_decoder) &&
           find_symbol(avcodec, "avcodec_alloc_context3", decoder.alloc_context) &&
           find_symbol(avcodec, "avcodec_free_context", decoder.free_context) &&
           find_symbol(avcodec, "avcodec_open2", decoder.open) &&
           find_symbol(avcodec, "avcodec_send_packet", decoder.send_packet) &&
           find_symbol(avcodec, "avcodec_receive_frame", decoder.receive_frame);
}

// The libraries and their entry points, as yet without a codec; null when either library lacks.
std::unique_ptr<FfmpegDecoder> load_decoder()
{
    auto decoder = std::make_unique<FfmpegDecoder>();
    return find_symbols(*decoder) ? std::move(decoder) : nullptr;
}

int32_t ffmpeg_init(void **state, const VideoPacket &, NalCodec nal_codec)
{
    std::unique_ptr<FfmpegDecoder> decoder{static_cast<FfmpegDecoder *>(std::exchange(*state, nullptr))};
    if (!decoder)
        decoder = load_decoder();
    if (!decoder)
        return MORVEK_ERR_DECODER_LIBRARY;

    const AVCodec *codec = decoder->find_decoder(nal_codec == NalCodec::H265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    decoder->context = codec ? decoder->alloc_context(codec) : nullptr;
    decoder->picture = decoder->frame_alloc();
    if (!decoder->context || !decoder->picture)
        return MORVEK_ERR_CODEC_INIT;

    // Threads share the slices of one picture; giving each a picture of its own would delay them all.
    decoder->context->thread_count = 0;
    decoder->context->thread_type = FF_THREAD_SLICE;
    decoder->context->thread_safe_callbacks = 1;
    decoder->context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (decoder->open(decoder->context, codec, nullptr) < 0)
        return MORVEK_ERR_CODEC_INIT;

    *state = decoder.release();
    return MORVEK_OK;
}

// Row by row and without FFmpeg's padding, which a renderer's filter would blend into the picture's edge.
int32_t copy_picture(const AVFrame &picture, DecodedFrame &frame)
{
    const auto *format = std::ranges::find(PIXEL_FORMATS, picture.format, &PixelFormat::id);
    if (format == std::end(PIXEL_FORMATS))
        return MORVEK_ERR_DECODER_FORMAT;

    const auto width = static_cast<uint32_t>(picture.width);
    const auto height = static_cast<uint32_t>(picture.height);
    const size_t sample_size = format->ten_bit ? 2 : 1;
    const int chroma_shift = format->chroma == FrameChroma::Yuv420 ? 1 : 0;
    const auto row_size = [&](int plane) { return (width >> (plane ? chroma_shift : 0)) * sample_size; };
    const auto rows = [&](int plane) { return height >> (plane ? chroma_shift : 0); };

    const size_t size = row_size(0) * rows(0) + 2 * row_size(1) * rows(1);
    if (size > sizeof frame.planes)
        return MORVEK_ERR_DECODER_PICTURE_SIZE;

    uint8_t *out = frame.planes;
    for (int plane = 0; plane < 3; plane++) {
        for (ptrdiff_t row = 0; row < rows(plane); row++, out += row_size(plane))
            std::memcpy(out, picture.data[plane] + row * picture.linesize[plane], row_size(plane));
    }
    frame.header = {
        .format = format->ten_bit ? FrameFormat::Planar16 : FrameFormat::Planar8,
        .rotation = FrameRotation::Unspecified,
        .chroma = format->chroma,
        .plane_bytes = static_cast<uint32_t>(size),
        .width = width,
        .height = height,
        .pitch = width,
        .rows = height,
        .full_range = picture.color_range == AVCOL_RANGE_JPEG,
        .ten_bit = format->ten_bit,
    };
    return MORVEK_OK;
}

int32_t ffmpeg_decode(void *state, Bytes unit, DecodedFrame &frame)
{
    auto &decoder = *static_cast<FfmpegDecoder *>(state);

    // FFmpeg makes its own padded copy of a packet that it does not own.
    AVPacket packet{};
    packet.data = const_cast<uint8_t *>(unit.data());
    packet.size = static_cast<int>(unit.size());
    if (decoder.send_packet(decoder.context, &packet) < 0)
        return MORVEK_ERR_CODEC_FRAME;

    const int received = decoder.receive_frame(decoder.context, decoder.picture);
    if (received == AVERROR(EAGAIN))
        return MORVEK_WRN_DECODE_ACCEPTED;
    return received < 0 ? MORVEK_ERR_CODEC_FRAME : copy_picture(*decoder.picture, frame);
}

void ffmpeg_destroy(void *state)
{
    delete static_cast<FfmpegDecoder *>(state);
}

void ffmpeg_prepare(void **state)
{
    *state = load_decoder().release();
}

void ffmpeg_caps(DecoderCaps &h264, DecoderCaps &h265)
{
    static StaticLock lock;
    static std::optional<bool> available;

    std::lock_guard guard{lock};
    if (!available)
        available = Libraries{}.avcodec != nullptr;
    h264.supported = h265.supported = h265.yuv444 = h265.ten_bit = *available;
}

} // namespace

void ffmpeg_set_module_fetch(ModuleFetchFunc fetch)
{
    module_fetch = fetch;
}

constinit const DecoderFuncs FFMPEG_DECODER{ffmpeg_init, ffmpeg_decode, ffmpeg_destroy, ffmpeg_caps, ffmpeg_prepare};
