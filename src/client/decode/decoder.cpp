#include "client/decode/decoder.h"

#include "core/log.h"
#include "core/status.h"
#include "tesqua/text.h"
#include "transport/control.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

// By DecoderIndex.
constexpr struct {
    const char *name;
    const DecoderFuncs *funcs;
} decoder_table[DECODER_COUNT] = {
    {"Intel", &INTEL_DECODER},   {"NVIDIA", &NVIDIA_DECODER},     {"AMD", &AMD_DECODER},
    {"FFmpeg", &FFMPEG_DECODER}, {"Software", &SOFTWARE_DECODER},
};

DecoderChoice rate(const DecoderProbe &probe, const DecoderNeeds &needs)
{
    const DecoderCaps &h265 = probe.h265;
    const uint32_t met =
        (needs.h265 && h265.supported) + (needs.yuv444 && h265.yuv444) + (needs.ten_bit && h265.ten_bit);
    const DecoderCaps &limits = met > 0 ? h265 : probe.h264;
    return {
        .score = probe.h264.supported + met,
        .index = probe.index,
        .max_width = limits.max_width,
        .max_height = limits.max_height,
        .h265 = h265.supported,
        .yuv444 = h265.yuv444,
        .ten_bit = h265.ten_bit,
    };
}

bool starts_stream(const NalInfo &nal)
{
    return nal.type == (nal.codec == NalCodec::H265 ? H265_NAL_VPS : H264_NAL_SPS);
}

// An encoder may repeat its parameter sets before every key picture. Only new ones start the stream again, so that the
// back end keeps the pictures that it holds back and decodes those that lead a key picture.
bool is_new_stream(const VideoDecoder &decoder, Bytes unit, std::vector<uint8_t> &parameter_sets)
{
    return decoder_parameter_sets(unit, parameter_sets) != MORVEK_OK || !decoder.state ||
           parameter_sets != decoder.parameter_sets;
}

DecoderNeeds needs_of_stream(Bytes unit, NalCodec codec, uint32_t preferred)
{
    uint32_t chroma_format = CHROMA_FORMAT_420;
    uint32_t bits_above_8 = 0;
    if (codec == NalCodec::H265)
        h26x_stream_props(unit, chroma_format, bits_above_8);
    return {
        .preferred = preferred < DECODER_COUNT ? preferred : 0,
        .h265 = codec == NalCodec::H265,
        .yuv444 = chroma_format == CHROMA_FORMAT_444,
        .ten_bit = bits_above_8 == 2,
    };
}

void drop_ready(VideoDecoder &decoder)
{
    if (decoder.ready)
        decoder.ready_funcs->destroy(std::exchange(decoder.ready, nullptr));
}

int32_t restart(VideoDecoder &decoder, const VideoPacket &packet, NalCodec codec, uint32_t preferred)
{
    const DecoderNeeds needs = needs_of_stream(packet.data, codec, preferred);
    const DecoderChoice choice = decoder_choose(decoder.probes, needs);
    if (choice.score == 0)
        return MORVEK_ERR_DECODER_NONE;

    decoder_close(decoder);
    decoder.funcs = decoder_table[choice.index].funcs;
    if (decoder.ready_funcs == decoder.funcs)
        decoder.state = std::exchange(decoder.ready, nullptr);
    drop_ready(decoder);
    copy_text(decoder.info.decoder, decoder_table[choice.index].name);
    decoder.info.h265 = needs.h265;
    decoder.info.yuv444 = needs.yuv444;
    decoder.info.ten_bit = needs.ten_bit;
    return decoder.funcs->init(&decoder.state, packet, codec);
}

void describe(ClientStreamInfo &info, const FrameHeader &header)
{
    const bool sideways = header.rotation == FrameRotation::Rotate90 || header.rotation == FrameRotation::Rotate270;
    info.width = sideways ? header.height : header.width;
    info.height = sideways ? header.width : header.height;
    info.full_range = header.full_range;
}

// The header has room for codes that mean nothing.
FrameRotation rotation_of(const VideoHeader &header)
{
    const FrameRotation rotation{header.rotation};
    return rotation <= FrameRotation::Rotate270 ? rotation : FrameRotation::Unspecified;
}

} // namespace

int32_t decoder_parameter_sets(Bytes unit, std::vector<uint8_t> &block)
{
    constexpr uint8_t START_CODE[] = {0, 0, 0, 1};

    NalInfo sets[3];
    if (const int32_t status = h26x_extradata(unit, sets[0], sets[1], sets[2]))
        return status;

    for (const NalInfo &set : sets) {
        if (set.length > 0) {
            std::ranges::copy(START_CODE, std::back_inserter(block));
            std::ranges::copy(h26x_nal_bytes(unit, set), std::back_inserter(block));
        }
    }
    return MORVEK_OK;
}

void decoder_log_hardware(const char *vendor, NalCodec codec)
{
    log_setting("decoder", vendor);
    log_setting("codec", codec == NalCodec::H265 ? "h265" : "h264");
}

void decoder_log_format(const char *format, bool full_range)
{
    log_setting("format", format);
    log_setting("fullrange", full_range ? "true" : "false");
}

DecoderProbes decoder_probe()
{
    DecoderProbes probes;
    for (uint32_t index = 0; index < DECODER_COUNT; index++) {
        DecoderProbe &probe = probes[index];
        probe.index = index;
        probe.name = decoder_table[index].name;
        decoder_table[index].funcs->caps(probe.h264, probe.h265);
    }
    return probes;
}

DecoderChoice decoder_choose(const DecoderProbes &probes, const DecoderNeeds &needs)
{
    DecoderChoice best;
    for (const DecoderProbe &probe : probes) {
        const DecoderChoice choice = rate(probe, needs);
        const bool wins_tie = probe.index == needs.preferred && choice.score > 0;
        if (choice.score > best.score || (choice.score == best.score && wins_tie))
            best = choice;
    }
    return best;
}

VideoDecoder::~VideoDecoder()
{
    decoder_close(*this);
    drop_ready(*this);
}

void decoder_prepare(VideoDecoder &decoder, uint32_t index)
{
    drop_ready(decoder);
    if (index >= DECODER_COUNT)
        return;
    decoder.ready_funcs = decoder_table[index].funcs;
    if (decoder.ready_funcs->prepare)
        decoder.ready_funcs->prepare(&decoder.ready);
}

void decoder_close(VideoDecoder &decoder)
{
    if (decoder.state)
        decoder.funcs->destroy(std::exchange(decoder.state, nullptr));
}

DecoderChoice decoder_select(VideoDecoder &decoder, const DecoderNeeds &needs)
{
    decoder_close(decoder);
    const DecoderChoice choice = decoder_choose(decoder.probes, needs);
    decoder.flags = STREAM_FLAG_FULL_RANGE;
    if (needs.h265 && choice.h265)
        decoder.flags |= STREAM_FLAG_H265;
    if (needs.yuv444 && choice.yuv444)
        decoder.flags |= STREAM_FLAG_444;
    if (needs.ten_bit && choice.ten_bit)
        decoder.flags |= STREAM_FLAG_10BIT;
    return choice;
}

int32_t decode_frame(VideoDecoder &decoder, const VideoPacket &packet, uint32_t preferred, DecodedFrame &frame)
{
    if (packet.data.empty())
        return MORVEK_WRN_DECODE_WAITING;

    NalInfo nal{.want_length = false};
    if (const int32_t code = h26x_next_nal(packet.data, nal))
        return log_failure(code);
    std::vector<uint8_t> parameter_sets;
    if (starts_stream(nal) && is_new_stream(decoder, packet.data, parameter_sets)) {
        if (const int32_t code = restart(decoder, packet, nal.codec, preferred))
            return log_failure(code);
        decoder.parameter_sets = std::move(parameter_sets);
    }
    if (!decoder.state)
        return MORVEK_WRN_DECODE_WAITING;

    const int32_t result = decoder.funcs->decode(decoder.state, packet.data, frame);
    if (result == MORVEK_WRN_DECODE_LOST)
        decoder_close(decoder);
    if (result == MORVEK_OK) {
        frame.header.rotation = rotation_of(packet.header);
        describe(decoder.info, frame.header);
    }
    return result;
}
