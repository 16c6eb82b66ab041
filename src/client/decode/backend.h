// What a video decoder back end provides. Each is one file that fills one row of the decoder table.
#pragma once

#include "client/frame.h"
#include "media/h26x.h"
#include "tesqua/bytes.h"
#include "transport/media_packet.h"

#include <vector>

struct DecoderCaps {
    bool supported = false;
    bool yuv444 = false;
    bool ten_bit = false;
    uint32_t max_width = 0; // 0 when the back end does not say
    uint32_t max_height = 0;
};

// A state is made, used and destroyed by one thread.
struct DecoderFuncs {
    // `packet` begins with a parameter set of `codec`, and is decoded next. `*state` is null, or what this row's
    // prepare() left there, which init takes over in any case. A failure leaves `*state` null.
    int32_t (*init)(void **state, const VideoPacket &packet, NalCodec codec);

    // MORVEK_OK with the picture in `frame`, all but its rotation. With any other result `frame` is untouched:
    // MORVEK_WRN_DECODE_ACCEPTED (no picture yet), _WAITING (needs more data), _LOST (the device is gone), or an error.
    int32_t (*decode)(void *state, Bytes unit, DecodedFrame &frame);

    void (*destroy)(void *state);

    // Loads a vendor's runtime only for the question. Several threads may ask at once.
    void (*caps)(DecoderCaps &h264, DecoderCaps &h265);

    // May be null. Loads ahead of the first parameter set what init would load, into a state that only init and
    // destroy are given; leaves null when it cannot.
    void (*prepare)(void **state) = nullptr;
};

extern const DecoderFuncs INTEL_DECODER;
extern const DecoderFuncs NVIDIA_DECODER;
extern const DecoderFuncs AMD_DECODER;
extern const DecoderFuncs FFMPEG_DECODER;
extern const DecoderFuncs SOFTWARE_DECODER;

// Appends the parameter sets of an access unit to `block`, each behind a 4-byte start code.
int32_t decoder_parameter_sets(Bytes unit, std::vector<uint8_t> &block);

// The lines with which a hardware back end says what it has settled on.
void decoder_log_hardware(const char *vendor, NalCodec codec);
void decoder_log_format(const char *format, bool full_range);
