// Chooses among the decoder back ends, and feeds a video stream to the one chosen.
#pragma once

#include "client/decode/backend.h"
#include "client/status.h"

#include <array>
#include <vector>

// Rows of the decoder table; the values of the setting "client_decoder_index".
enum DecoderIndex : uint32_t {
    DECODER_INTEL,
    DECODER_NVIDIA,
    DECODER_AMD,
    DECODER_FFMPEG,
    DECODER_SOFTWARE,
    DECODER_COUNT,
};

// What a row can do on this computer. Only the H.265 record says whether it has 4:4:4 and 10 bits.
struct DecoderProbe {
    uint32_t index = 0;
    const char *name = "";
    DecoderCaps h264;
    DecoderCaps h265;
};

using DecoderProbes = std::array<DecoderProbe, DECODER_COUNT>;

struct DecoderNeeds {
    uint32_t preferred = DECODER_COUNT; // wins a tie
    bool h265 = false;
    bool yuv444 = false;
    bool ten_bit = false;

    bool operator==(const DecoderNeeds &) const = default;
};

// The row that meets the most needs, and what it supports.
struct DecoderChoice {
    uint32_t score = 0; // 0 when no row is of any use
    uint32_t index = 0;
    uint32_t max_width = 0;
    uint32_t max_height = 0;
    bool h265 = false;
    bool yuv444 = false;
    bool ten_bit = false;
};

// Any thread.
DecoderProbes decoder_probe();
DecoderChoice decoder_choose(const DecoderProbes &probes, const DecoderNeeds &needs);

// Belongs to one stream's thread. A back end runs only from a parameter set on.
struct VideoDecoder {
    VideoDecoder() = default;
    VideoDecoder(const VideoDecoder &) = delete;
    VideoDecoder &operator=(const VideoDecoder &) = delete;
    ~VideoDecoder();

    const DecoderProbes probes = decoder_probe();
    uint32_t flags = 0; // StreamFlag bits: what is both needed and offered
    const DecoderFuncs *funcs = nullptr;
    void *state = nullptr;
    std::vector<uint8_t> parameter_sets; // with which the back end started, as decoder_parameter_sets() gives them
    ClientStreamInfo info{};

    // What a row made ready for its init, until a parameter set chooses a row.
    const DecoderFuncs *ready_funcs = nullptr;
    void *ready = nullptr;
};

// Stops the back end, and works out the flags with which to ask the host for a stream.
DecoderChoice decoder_select(VideoDecoder &decoder, const DecoderNeeds &needs);

// Stops the back end until the next parameter set.
void decoder_close(VideoDecoder &decoder);

// Has the row load what its init would, so that the first picture does not wait for it. The first parameter set takes
// it if it chooses that row, and drops it otherwise.
void decoder_prepare(VideoDecoder &decoder, uint32_t index);

// Decodes one access unit, with the results of DecoderFuncs::decode. One that begins with parameter sets other than
// those of the running back end first starts the back end that suits their format best. After MORVEK_OK, `decoder.info`
// describes the picture.
int32_t decode_frame(VideoDecoder &decoder, const VideoPacket &packet, uint32_t preferred, DecodedFrame &frame);
