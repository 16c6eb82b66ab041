#include "media/audio_coder.h"

#include "core/log.h"
#include "core/status.h"

#include <opus/opus.h>

#include <algorithm>

void AudioCoder::Deleter::operator()(OpusEncoder *encoder) const
{
    opus_encoder_destroy(encoder);
}

void AudioCoder::Deleter::operator()(OpusDecoder *decoder) const
{
    opus_decoder_destroy(decoder);
}

int32_t audio_encode_init(AudioCoder &coder, uint32_t channels, AudioContent content, int32_t bitrate)
{
    coder = {};

    const int application = content == AudioContent::Voice ? OPUS_APPLICATION_VOIP : OPUS_APPLICATION_AUDIO;
    int error = OPUS_OK;
    AudioCoder made{.channels = channels};
    made.encoder.reset(opus_encoder_create(AUDIO_SAMPLE_RATE, static_cast<int>(channels), application, &error));
    if (error != OPUS_OK) {
        log_failure("opus_encoder_create", error);
        return MORVEK_ERR_AUDIO_CODER_INIT;
    }

    error = opus_encoder_ctl(made.encoder.get(), OPUS_SET_BITRATE(bitrate));
    if (error != OPUS_OK) {
        log_failure("opus_encoder_ctl", error);
        return MORVEK_ERR_AUDIO_CODER_INIT;
    }

    coder = std::move(made);
    return MORVEK_OK;
}

int32_t audio_decode_init(AudioCoder &coder, uint32_t channels)
{
    coder = {};

    int error = OPUS_OK;
    coder.decoder.reset(opus_decoder_create(AUDIO_SAMPLE_RATE, static_cast<int>(channels), &error));
    if (error != OPUS_OK) {
        log_failure("opus_decoder_create", error);
        return MORVEK_ERR_AUDIO_CODER_INIT;
    }

    coder.channels = channels;
    return MORVEK_OK;
}

int32_t audio_encode(AudioCoder &coder, bool raw, std::span<const int16_t> pcm, std::span<uint8_t> packet, size_t &size)
{
    size = 0;
    const size_t capacity = std::min(packet.size(), AUDIO_PACKET_MAX);

    if (raw) {
        if (pcm.size_bytes() > capacity) {
            app_log(LOG_INFO, "'audio_encode_raw' not enough buffer INT16 %zu vs %zu", capacity, pcm.size_bytes());
            return MORVEK_ERR_AUDIO_ENCODE;
        }
        std::ranges::copy(std::as_bytes(pcm), std::as_writable_bytes(packet).begin());
        size = pcm.size_bytes();
        return MORVEK_OK;
    }

    const opus_int32 length =
        opus_encode(coder.encoder.get(), pcm.data(), static_cast<int>(pcm.size() / coder.channels), packet.data(),
                    static_cast<opus_int32>(capacity));
    if (length <= 0) {
        log_failure("opus_encode", length);
        return MORVEK_ERR_AUDIO_ENCODE;
    }

    size = static_cast<size_t>(length);
    return MORVEK_OK;
}

int32_t audio_decode(AudioCoder &coder, bool raw, std::span<const uint8_t> packet, std::span<int16_t> pcm,
                     uint32_t &frames)
{
    frames = 0;

    if (raw) {
        if (packet.size() > pcm.size_bytes()) {
            app_log(LOG_INFO, "'audio_decode_raw' not enough buffer %zu vs %zu", packet.size(), pcm.size_bytes());
            return MORVEK_ERR_AUDIO_DECODE;
        }
        std::ranges::copy(std::as_bytes(packet), std::as_writable_bytes(pcm).begin());
        frames = static_cast<uint32_t>(packet.size() / sizeof(int16_t) / coder.channels);
        return MORVEK_OK;
    }

    const int decoded = opus_decode(coder.decoder.get(), packet.data(), static_cast<opus_int32>(packet.size()),
                                    pcm.data(), static_cast<int>(pcm.size() / coder.channels), 0);
    if (decoded <= 0) {
        log_failure("opus_decode", decoded);
        return MORVEK_ERR_AUDIO_DECODE;
    }

    frames = static_cast<uint32_t>(decoded);
    return MORVEK_OK;
}
