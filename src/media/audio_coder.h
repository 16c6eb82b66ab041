// The Opus coder of every audio path: 48,000 Hz, signed 16-bit interleaved samples. With `raw` set, a packet is the
// PCM itself. A coder belongs to one thread at a time.
#pragma once

#include "transport/media_packet.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

struct OpusEncoder;
struct OpusDecoder;

constexpr size_t AUDIO_PACKET_MAX = 1024 * 1024;

// What the encoder is tuned for.
enum class AudioContent {
    Voice,
    Music,
};

struct AudioCoder {
    struct Deleter {
        void operator()(OpusEncoder *encoder) const;
        void operator()(OpusDecoder *decoder) const;
    };

    uint32_t channels = 0;
    std::unique_ptr<OpusEncoder, Deleter> encoder;
    std::unique_ptr<OpusDecoder, Deleter> decoder;
};

// Make `coder` an encoder (bit rate in bit/s) or a decoder. A failure is logged and leaves it empty.
int32_t audio_encode_init(AudioCoder &coder, uint32_t channels, AudioContent content, int32_t bitrate);
int32_t audio_decode_init(AudioCoder &coder, uint32_t channels);

// Encodes all of `pcm` as one packet, which takes the first `size` bytes of `packet`.
int32_t audio_encode(AudioCoder &coder, bool raw, std::span<const int16_t> pcm, std::span<uint8_t> packet,
                     size_t &size);

// Decodes one packet, which takes the first `frames` sample frames of `pcm`.
int32_t audio_decode(AudioCoder &coder, bool raw, std::span<const uint8_t> packet, std::span<int16_t> pcm,
                     uint32_t &frames);
