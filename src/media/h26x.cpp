#include "media/h26x.h"

#include "core/log.h"
#include "core/status.h"

#include <cstring>
#include <optional>

namespace {

constexpr size_t H265_NAL_HEADER_SIZE = 2;

struct StartCode {
    size_t offset;
    uint8_t length;
};

// Only a start code with a header byte behind it counts.
std::optional<StartCode> find_start_code(std::span<const uint8_t> data, size_t from)
{
    for (size_t at = from + 2; at + 1 < data.size(); at++) {
        const auto *one = static_cast<const uint8_t *>(memchr(&data[at], 1, data.size() - 1 - at));
        if (!one)
            break;

        at = static_cast<size_t>(one - data.data());
        if (data[at - 1] == 0 && data[at - 2] == 0)
            return at >= from + 3 && data[at - 3] == 0 ? StartCode{at - 3, 4} : StartCode{at - 2, 3};
    }
    return std::nullopt;
}

struct NalKind {
    NalCodec codec;
    uint8_t type;
    NalClass nal_class;
};

// Types of neither class are passed over.
std::optional<NalClass> h265_class(uint8_t type)
{
    if (type <= H265_NAL_RASL_R || (type >= H265_NAL_BLA_W_LP && type <= H265_NAL_CRA))
        return NalClass::Picture;
    if (type >= H265_NAL_VPS && type <= H265_NAL_PPS)
        return NalClass::ParameterSet;
    return std::nullopt;
}

std::optional<NalClass> h264_class(uint8_t type)
{
    if (type == H264_NAL_SLICE || type == H264_NAL_IDR)
        return NalClass::Picture;
    if (type == H264_NAL_SPS || type == H264_NAL_PPS)
        return NalClass::ParameterSet;
    return std::nullopt;
}

// The forbidden bit and the layer id, on either side of the type, are 0, and the temporal id plus 1 is not. Of the
// H.264 units read here, only a picture parameter set with an id above 30 has this form; other H.264 units of an even
// type may, such as most messages of supplemental enhancement information.
bool has_h265_form(std::span<const uint8_t> unit)
{
    return unit.size() >= H265_NAL_HEADER_SIZE && (unit[0] & 0x81) == 0 && unit[1] > 0 && unit[1] < 8;
}

std::optional<NalKind> classified(NalCodec codec, uint8_t type, std::optional<NalClass> nal_class)
{
    if (!nal_class)
        return std::nullopt;
    return NalKind{codec, type, *nal_class};
}

// An H.264 message of supplemental enhancement information has the header byte of an H.265 TSA_R picture, and the
// payload types that encoders write most pass for H.265's layer and temporal ids. What follows a run of such units
// tells the two apart: an H.264 access unit goes on to a unit that H.265 cannot have, since the header byte of every
// H.264 picture is odd.
constexpr uint8_t H264_SEI_HEADER = 0x06;

struct MessageRun {
    size_t end = 0; // the header of the first unit behind the run
    bool h264 = false;
};

MessageRun message_run(std::span<const uint8_t> data, size_t header)
{
    while (const std::optional<StartCode> code = find_start_code(data, header)) {
        header = code->offset + code->length;
        if (data[header] != H264_SEI_HEADER)
            return {header, !has_h265_form(data.subspan(header))};
    }
    return {data.size(), false};
}

// A unit of H.265's form is never read as H.264 as well, unless only H.264 is allowed or it is an H.264 message.
std::optional<NalKind> kind_of(std::span<const uint8_t> unit, NalCodec allowed, bool h264_message)
{
    if (allowed != NalCodec::H264 && !h264_message && has_h265_form(unit)) {
        const uint8_t type = unit[0] >> 1;
        return classified(NalCodec::H265, type, h265_class(type));
    }
    if (allowed != NalCodec::H265) {
        const uint8_t type = unit[0] & 0x1F;
        return classified(NalCodec::H264, type, h264_class(type));
    }
    return std::nullopt;
}

bool is_wanted(const NalKind &kind, const NalInfo &wanted)
{
    return (wanted.type == NAL_TYPE_ANY || wanted.type == kind.type) &&
           (wanted.nal_class == NalClass::Any || wanted.nal_class == kind.nal_class);
}

int32_t find_parameter_set(std::span<const uint8_t> data, NalCodec codec, uint8_t type, NalInfo &nal)
{
    nal = {.codec = codec, .type = type, .nal_class = NalClass::ParameterSet};
    return h26x_next_nal(data, nal);
}

uint32_t read_bit(std::span<const uint8_t> data, size_t &bit)
{
    const size_t byte = bit / 8;
    if (byte >= 2 && byte < data.size() && data[byte] == 3 && data[byte - 1] == 0 && data[byte - 2] == 0)
        bit += 8;
    if (bit / 8 >= data.size())
        return 0;

    const uint32_t value = (data[bit / 8] >> (7 - bit % 8)) & 1u;
    bit++;
    return value;
}

// Keeps the last 32 bits, so it also serves to skip any number of them.
uint32_t read_bits(std::span<const uint8_t> data, size_t &bit, uint32_t count)
{
    uint32_t value = 0;
    while (count--)
        value = value << 1 | read_bit(data, bit);
    return value;
}

void skip_ue(std::span<const uint8_t> data, size_t &bit, uint32_t count)
{
    uint32_t ignored = 0;
    while (count--)
        h26x_read_ue(data, bit, ignored);
}

} // namespace

std::span<const uint8_t> h26x_nal_bytes(std::span<const uint8_t> data, const NalInfo &nal)
{
    return data.subspan(nal.offset, nal.length).subspan(nal.start_code_length);
}

int32_t h26x_next_nal(std::span<const uint8_t> data, NalInfo &nal)
{
    size_t header = 0;
    MessageRun messages; // each run is read once, so that a packet of messages costs no more than its length
    while (const std::optional<StartCode> code = find_start_code(data, header)) {
        header = code->offset + code->length;

        if (nal.codec == NalCodec::Any && data[header] == H264_SEI_HEADER && header >= messages.end)
            messages = message_run(data, header);
        const bool h264_message = header < messages.end && messages.h264;
        const std::optional<NalKind> kind = kind_of(data.subspan(header), nal.codec, h264_message);
        if (!kind || !is_wanted(*kind, nal))
            continue;

        nal.codec = kind->codec;
        nal.type = kind->type;
        nal.nal_class = kind->nal_class;
        nal.offset = code->offset;
        nal.start_code_length = code->length;
        if (nal.want_length) {
            const std::optional<StartCode> next = find_start_code(data, header);
            nal.length = (next ? next->offset : data.size()) - nal.offset;
        }
        return MORVEK_OK;
    }
    return MORVEK_ERR_NO_START_CODE;
}

int32_t h26x_extradata(std::span<const uint8_t> data, NalInfo &vps, NalInfo &sps, NalInfo &pps)
{
    pps = {};
    const bool h265 = find_parameter_set(data, NalCodec::H265, H265_NAL_VPS, vps) == MORVEK_OK;
    const NalCodec codec = h265 ? NalCodec::H265 : NalCodec::H264;

    if (const int32_t status = find_parameter_set(data, codec, h265 ? H265_NAL_SPS : H264_NAL_SPS, sps))
        return log_failure(status);
    if (const int32_t status = find_parameter_set(data, codec, h265 ? H265_NAL_PPS : H264_NAL_PPS, pps))
        return log_failure(status);
    return MORVEK_OK;
}

// ITU-T H.265, 9.2.
void h26x_read_ue(std::span<const uint8_t> data, size_t &bit, uint32_t &value)
{
    for (uint32_t zeros = 0; zeros < 32; zeros++) {
        if (read_bit(data, bit)) {
            value = (1u << zeros | read_bits(data, bit, zeros)) - 1;
            return;
        }
    }
}

// ITU-T H.265, 7.3.3.
void h26x_skip_profile_tier_level(std::span<const uint8_t> data, size_t &bit, uint32_t max_sub_layers_minus1)
{
    constexpr uint32_t PROFILE_BITS = 88;
    constexpr uint32_t LEVEL_BITS = 8;
    constexpr uint32_t SUB_LAYER_SLOTS = 8;

    read_bits(data, bit, PROFILE_BITS + LEVEL_BITS);
    if (max_sub_layers_minus1 == 0)
        return;

    uint32_t sub_layer_bits = 0;
    for (uint32_t slot = 0; slot < SUB_LAYER_SLOTS; slot++) {
        const uint32_t profile_present = read_bit(data, bit);
        const uint32_t level_present = read_bit(data, bit);
        if (slot < max_sub_layers_minus1)
            sub_layer_bits += profile_present * PROFILE_BITS + level_present * LEVEL_BITS;
    }
    read_bits(data, bit, sub_layer_bits);
}

// ITU-T H.265, 7.3.2.2.
void h26x_stream_props(std::span<const uint8_t> data, uint32_t &chroma_format_idc, uint32_t &bit_depth_luma_minus8)
{
    NalInfo nal;
    if (find_parameter_set(data, NalCodec::H265, H265_NAL_SPS, nal) != MORVEK_OK)
        return;

    const std::span<const uint8_t> sps = h26x_nal_bytes(data, nal);
    size_t bit = H265_NAL_HEADER_SIZE * 8;

    read_bits(sps, bit, 4); // sps_video_parameter_set_id
    const uint32_t max_sub_layers_minus1 = read_bits(sps, bit, 3);
    read_bit(sps, bit); // sps_temporal_id_nesting_flag
    h26x_skip_profile_tier_level(sps, bit, max_sub_layers_minus1);
    skip_ue(sps, bit, 1); // sps_seq_parameter_set_id

    h26x_read_ue(sps, bit, chroma_format_idc);
    if (chroma_format_idc == CHROMA_FORMAT_444)
        read_bit(sps, bit); // separate_colour_plane_flag
    skip_ue(sps, bit, 2);   // Width and height.
    if (read_bit(sps, bit))
        skip_ue(sps, bit, 4); // The conformance window.
    h26x_read_ue(sps, bit, bit_depth_luma_minus8);
}
