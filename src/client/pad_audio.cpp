#include "client/pad_audio.h"

#include "media/audio_coder.h"

namespace {

constexpr uint8_t CHANNELS = 4;
constexpr uint32_t MAX_BUFFER_MS = 50;

} // namespace

void pad_audio_open(PadSpeakers &speakers, uint32_t controller_id, const char *endpoint_id)
{
    if (TSQ_Audio *speaker = TSQ_AudioCreate(AUDIO_SAMPLE_RATE, 0, MAX_BUFFER_MS, CHANNELS, endpoint_id, false))
        speakers[controller_id].reset(speaker);
}

void pad_audio_queue(PadSpeakers &speakers, uint32_t controller_id, std::span<const uint8_t> pcm)
{
    const auto found = speakers.find(controller_id);
    const auto frames = static_cast<uint32_t>(pcm.size() / (CHANNELS * sizeof(int16_t)));
    if (found != speakers.end())
        TSQ_AudioQueue(found->second, reinterpret_cast<const int16_t *>(pcm.data()), frames);
}
