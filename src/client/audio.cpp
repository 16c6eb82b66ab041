// The thread that decodes the host's sound into the audio queue, and that queue's other end.
#include "client/threads.h"
#include "core/status.h"
#include "media/audio_coder.h"

namespace {

constexpr size_t MESSAGE_MAX = 51'200;
constexpr uint32_t READ_TIMEOUT_MS = 10;
constexpr uint32_t LATENCY_REPORT_INTERVAL = 100;

int32_t queue_packet(ClientStreams &streams, AudioCoder &coder, DecodeLatency &latency, Bytes message)
{
    const auto packet = audio_packet_parse(message);
    if (!packet || packet->data.empty())
        return MORVEK_OK;
    auto *slot = static_cast<int16_t *>(TSQ_QueueGetInputBuffer(streams.audio));
    if (!slot)
        return MORVEK_OK;

    const TSQ_Time start = TSQ_GetTime();
    const bool raw = packet->header.codec == AudioCodec::Pcm;
    uint32_t frames = 0;
    const int32_t result = audio_decode(coder, raw, packet->data, {slot, AUDIO_SLOT_SAMPLES}, frames);
    TSQ_QueuePush(streams.audio, result == MORVEK_OK ? frames * AUDIO_CHANNELS * sizeof(int16_t) : 0);
    client_note_latency(streams, latency, start);
    return result;
}

} // namespace

void client_audio_recv_thread(ClientStreams &streams)
{
    AudioCoder coder;
    ChannelReader reader{streams, ProtoChannel::Audio, streams.status.self.audio, MESSAGE_MAX};
    DecodeLatency latency{streams.status.self.audio, MediaKind::Audio, 0, LATENCY_REPORT_INTERVAL};
    streams.audio_status = audio_decode_init(coder, AUDIO_CHANNELS);

    while (streams.running && streams.audio_status == MORVEK_OK) {
        Bytes message;
        const int32_t result = reader.read(READ_TIMEOUT_MS, message);
        if (result != MORVEK_WRN_TIMEOUT)
            streams.audio_status = result == MORVEK_OK ? queue_packet(streams, coder, latency, message) : result;
    }
    client_discard_channel(streams, ProtoChannel::Audio);
}

bool client_audio_poll(ClientStreams &streams, PcmFunc play, void *opaque)
{
    void *samples = nullptr;
    size_t size = 0;
    if (!TSQ_QueueGetOutputBuffer(streams.audio, 0, &samples, &size))
        return false;
    play({static_cast<const int16_t *>(samples), size / sizeof(int16_t)}, opaque);
    TSQ_QueueReleaseOutputBuffer(streams.audio);
    return true;
}
