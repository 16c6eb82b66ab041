#include "client/playback.h"

#include "core/process.h"
#include "media/audio_coder.h"
#include "tesqua/audio.h"
#include "tesqua/own.h"
#include "tesqua/time.h"

namespace {

constexpr uint32_t IDLE_SLEEP_MS = 20;
constexpr uint32_t PLAYING_SLEEP_MS = 1;

void play(std::span<const int16_t> samples, void *device)
{
    TSQ_AudioQueue(static_cast<TSQ_Audio *>(device), samples.data(),
                   static_cast<uint32_t>(samples.size() / AUDIO_CHANNELS));
}

// Muted sound is still taken from the queue, so that unmuting resumes with what is current.
void discard(std::span<const int16_t>, void *) {}

void client_audio_feed(ClientPlayback &playback, TSQ_Audio *device, Sleeper &sleeper)
{
    const PlaybackSource &source = playback.source;
    if (!source.connected(source.context)) {
        TSQ_AudioReset(device);
        sleeper.sleep(IDLE_SLEEP_MS);
        return;
    }
    while (source.poll(source.context, playback.muted ? discard : play, device)) {
    }
    sleeper.sleep(PLAYING_SLEEP_MS);
}

} // namespace

void *client_audio_play_thread(void *opaque)
{
    auto &playback = *static_cast<ClientPlayback *>(opaque);
    const ScopeExit ended{[&] { playback.running = false; }};

    // The default device is a choice of the user's.
    const AsConsoleUser user;
    const int32_t minimum = playback.min_buffer_ms < 0 ? playback.max_buffer_ms / 2 : playback.min_buffer_ms;
    const Unique<TSQ_Audio *, TSQ_AudioDestroy> device{
        TSQ_AudioCreate(AUDIO_SAMPLE_RATE, minimum, playback.max_buffer_ms, AUDIO_CHANNELS, nullptr, true)};
    Sleeper sleeper;
    while (device && !playback.stop)
        client_audio_feed(playback, device, sleeper);
    return nullptr;
}
