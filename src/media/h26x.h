// Readers of H.264 and H.265 elementary streams in Annex B form. They work in place, allocate nothing and never read
// outside the bytes given, which may come from a peer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

enum class NalCodec : uint8_t {
    Any,
    H264,
    H265,
};

enum class NalClass : uint8_t {
    Any,
    ParameterSet,
    Picture,
};

constexpr uint8_t NAL_TYPE_ANY = 0;
constexpr uint8_t H264_NAL_SLICE = 1;
constexpr uint8_t H264_NAL_IDR = 5;
constexpr uint8_t H264_NAL_SPS = 7;
constexpr uint8_t H264_NAL_PPS = 8;
// H.265 pictures: the types up to RASL_R (trailing, sub-layer access and leading pictures) and the random access points
// from BLA_W_LP to CRA.
constexpr uint8_t H265_NAL_RASL_R = 9;
constexpr uint8_t H265_NAL_BLA_W_LP = 16;
constexpr uint8_t H265_NAL_CRA = 21;
constexpr uint8_t H265_NAL_VPS = 32;
constexpr uint8_t H265_NAL_SPS = 33;
constexpr uint8_t H265_NAL_PPS = 34;

constexpr uint32_t CHROMA_FORMAT_420 = 1;
constexpr uint32_t CHROMA_FORMAT_444 = 3;

// Going in, the first three fields and `want_length` say what to look for; coming out, all describe the unit found.
struct NalInfo {
    NalCodec codec = NalCodec::Any;
    uint8_t type = NAL_TYPE_ANY;
    NalClass nal_class = NalClass::Any;
    bool want_length = true; // Finding the length scans the whole unit.

    size_t offset = 0; // Of the start code.
    uint8_t start_code_length = 0;
    size_t length = 0; // With the start code.
};

// The bytes of a unit found in `data` with its length, without the start code.
std::span<const uint8_t> h26x_nal_bytes(std::span<const uint8_t> data, const NalInfo &nal);

// Finds the first parameter set or picture that matches `nal`; MORVEK_ERR_NO_START_CODE when there is none. With either
// codec allowed, a header that has the form of an H.265 one is read as H.265 alone, whatever its type, but for H.264's
// messages of supplemental enhancement information, which the units after them reveal.
int32_t h26x_next_nal(std::span<const uint8_t> data, NalInfo &nal);

// Finds the parameter sets of an access unit. H.264 has no video parameter set: `vps` then has length 0.
int32_t h26x_extradata(std::span<const uint8_t> data, NalInfo &vps, NalInfo &sps, NalInfo &pps);

// Reads from the first H.265 sequence parameter set; without one, both values are left as they are.
void h26x_stream_props(std::span<const uint8_t> data, uint32_t &chroma_format_idc, uint32_t &bit_depth_luma_minus8);

// Bit readers that step over emulation-prevention bytes. Bits beyond the end read as 0.
void h26x_read_ue(std::span<const uint8_t> data, size_t &bit, uint32_t &value);
void h26x_skip_profile_tier_level(std::span<const uint8_t> data, size_t &bit, uint32_t max_sub_layers_minus1);
