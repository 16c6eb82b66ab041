#include "client/pad_audio.h"

#include "core/speakers.h"
#include "media/audio_coder.h"

namespace {

constexpr uint8_t CHANNELS = 4;
constexpr uint32_t MAX_BUFFER_MS = 50;
constexpr double SEARCH_PAUSE_MS = 1000;

void look_for_speaker(PadSpeaker &speaker, TSQ_App *app, uint32_t controller_id, TSQ_Time now, const PadLookup &lookup)
{
    if (speaker.searched != 0 && TSQ_TimeDiff(speaker.searched, now) < SEARCH_PAUSE_MS)
        return;
    speaker.searched = now;
    const char *device_name = lookup.device_name(app, controller_id);
    if (std::optional<std::string> endpoint = device_name ? lookup.find_speakers(device_name) : std::nullopt)
        speaker.audio.reset(TSQ_AudioCreate(AUDIO_SAMPLE_RATE, 0, MAX_BUFFER_MS, CHANNELS, endpoint->c_str(), false));
}

} // namespace

const PadLookup PAD_LOOKUP = {TSQ_AppGetControllerType, TSQ_AppGetControllerDeviceName, device_find_speakers};

void pad_audio_play(PadSpeakers &speakers, TSQ_App *app, uint32_t controller_id, std::span<const uint8_t> pcm,
                    TSQ_Time now, const PadLookup &lookup)
{
    if (lookup.type(app, controller_id) != TSQ_CONTROLLER_DUALSENSE)
        return;

    PadSpeaker &speaker = speakers[controller_id];
    if (!speaker.audio)
        look_for_speaker(speaker, app, controller_id, now, lookup);

    const auto frames = static_cast<uint32_t>(pcm.size() / (CHANNELS * sizeof(int16_t)));
    if (speaker.audio)
        TSQ_AudioQueue(speaker.audio, reinterpret_cast<const int16_t *>(pcm.data()), frames);
}
