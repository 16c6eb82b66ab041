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

constexpr NalKind NAL_KINDS[] = {
    // H.265 comes first: its header is the stricter, so an H.264 unit rarely passes for one.
    {NalCodec::H265, H265_NAL_TRAIL, NalClass::Picture},    {NalCodec::H265, H265_NAL_IDR_W_RADL, NalClass::Picture},
    {NalCodec::H265, H265_NAL_IDR_N_LP, NalClass::Picture}, {NalCodec::H265, H265_NAL_CRA, NalClass::Picture},
    {NalCodec::H265, H265_NAL_VPS, NalClass::ParameterSet}, {NalCodec::H265, H265_NAL_SPS, NalClass::ParameterSet},
    {NalCodec::H265, H265_NAL_PPS, NalClass::ParameterSet}, {NalCodec::H264, H264_NAL_SLICE, NalClass::Picture},
    {NalCodec::H264, H264_NAL_IDR, NalClass::Picture},      {NalCodec::H264, H264_NAL_SPS, NalClass::ParameterSet},
    {NalCodec::H264, H264_NAL_PPS, NalClass::ParameterSet},
};

bool has_header(std::span<const uint8_t> unit, const NalKind &kind)
{
    if (kind.codec == NalCodec::H264)
        return (unit[0] & 0x1F) == kind.type;

    // The forbidden bit and the layer id, on either side of the type, are 0.
    return unit.size() >= H265_NAL_HEADER_SIZE && unit[0] == kind.type << 1 && unit[1] < 8;
}

bool is_wanted(const NalKind &kind, const NalInfo &wanted)
{
    return (wanted.codec == NalCodec::Any || wanted.codec == kind.codec) &&
           (wanted.type == NAL_TYPE_ANY || wanted.type == kind.type) &&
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
    while (const std::optional<StartCode> code = find_start_code(data, header)) {
        header = code->offset + code->length;

        for (const NalKind &kind : NAL_KINDS) {
            if (!is_wanted(kind, nal) || !has_header(data.subspan(header), kind))
                continue;

            nal.codec = kind.codec;
            nal.type = kind.type;
            nal.nal_class = kind.nal_class;
            nal.offset = code->offset;
            nal.start_code_length = code->length;
            if (nal.want_length) {
                const std::optional<StartCode> next = find_start_code(data, header);
                nal.length = (next ? next->offset : data.size()) - nal.offset;
            }
            return MORVEK_OK;
        }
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
