#include "client/pad_audio.h"

#include "media/audio_coder.h"

namespace {

constexpr uint8_t CHANNELS = 4;
constexpr uint32_t MAX_BUFFER_MS = 50;

} // namespace

void pad_audio_play(PadSpeakers &speakers, uint32_t controller_id, std::span<const uint8_t> pcm,
                    const FindPadSpeaker &find)
{
    auto [speaker, first] = speakers.try_emplace(controller_id);
    if (first)
        if (std::optional<std::string> endpoint = find())
            speaker->second.reset(
                TSQ_AudioCreate(AUDIO_SAMPLE_RATE, 0, MAX_BUFFER_MS, CHANNELS, endpoint->c_str(), false));

    const auto frames = static_cast<uint32_t>(pcm.size() / (CHANNELS * sizeof(int16_t)));
    if (speaker->second)
        TSQ_AudioQueue(speaker->second, reinterpret_cast<const int16_t *>(pcm.data()), frames);
}
