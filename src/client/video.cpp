// The thread of one video stream: tells the host what it can decode, then turns its channel into pictures.
#include "client/decode/decoder.h"
#include "client/send.h"
#include "client/threads.h"
#include "core/status.h"

namespace {

constexpr uint32_t READ_TIMEOUT_MS = 100;
constexpr uint32_t LATENCY_REPORT_INTERVAL = 30;
constexpr double STALL_MS = 5000;

struct VideoReceiver {
    ClientStreams &streams;
    const uint8_t index;
    ClientVideoStream &stream = streams.video[index];
    DecodeLatency latency{streams.status.self.video[index], MediaKind::Video, index, LATENCY_REPORT_INTERVAL};
    VideoDecoder decoder{};
    DecoderNeeds needs{};
    uint32_t flags = 0; // as last told to the host
};

DecoderNeeds needs_of(const MorvekClientVideoConfig &config)
{
    return {static_cast<uint32_t>(config.decoder_index), config.decoder_h265, config.decoder_444, config.decoder_10bit};
}

DecoderChoice choose_decoder(VideoReceiver &receiver, const DecoderNeeds &needs)
{
    const DecoderChoice choice = decoder_select(receiver.decoder, needs);
    receiver.needs = needs;
    receiver.flags = receiver.decoder.flags | (receiver.streams.raw_audio ? uint32_t{STREAM_FLAG_RAW_AUDIO} : 0);

    std::lock_guard guard{receiver.streams.status_lock};
    receiver.streams.status.refused_444[receiver.index] = needs.yuv444 && !choice.yuv444;
    return choice;
}

void request_stream(VideoReceiver &receiver, bool restart)
{
    client_send(receiver.streams, StreamRequestMessage{receiver.index, receiver.flags, restart});
}

DecoderChoice announce(VideoReceiver &receiver)
{
    ClientStreams &streams = receiver.streams;
    const MorvekClientVideoConfig &config = streams.config.video[receiver.index];
    const DecoderChoice choice = choose_decoder(receiver, needs_of(config));
    if (receiver.index != 0) {
        request_stream(receiver, false);
        return choice;
    }

    client_send(streams, ClientConfigMessage{
                             .max_width = static_cast<int32_t>(choice.max_width),
                             .max_height = static_cast<int32_t>(choice.max_height),
                             .flags = receiver.flags,
                             .resolution_x = config.resolution_x,
                             .resolution_y = config.resolution_y,
                             .container = static_cast<MediaContainer>(streams.config.video_container),
                             .cache_cursor = true,
                         });
    streams.announced.signal();
    return choice;
}

void follow_settings(VideoReceiver &receiver)
{
    std::unique_lock guard{receiver.streams.settings_lock};
    const DecoderNeeds wanted = needs_of(receiver.streams.pending_config.video[receiver.index]);
    guard.unlock();

    if (wanted != receiver.needs) {
        choose_decoder(receiver, wanted);
        request_stream(receiver, true);
    }
}

// The status and the view change before the picture is queued, so that a window never sees them lag behind it.
int32_t decode_into_queue(VideoReceiver &receiver, const VideoPacket &packet)
{
    int32_t result = MORVEK_OK;
    receiver.stream.frames.fill([&](DecodedFrame &slot) {
        result = decode_frame(receiver.decoder, packet, receiver.needs.preferred, slot);
        if (result != MORVEK_OK)
            return false;

        const ClientStreamInfo &info = receiver.decoder.info;
        std::lock_guard guard{receiver.streams.status_lock};
        receiver.streams.status.streams[receiver.index] = info;
        view_set_frame(receiver.stream.view, info.width, info.height);
        return true;
    });
    return result;
}

int32_t handle_message(VideoReceiver &receiver, Bytes message)
{
    const auto packet = video_packet_parse(message);
    if (!packet)
        return MORVEK_WRN_DECODE_WAITING;
    if (packet->header.generation < receiver.stream.generation_floor) {
        decoder_close(receiver.decoder);
        return MORVEK_WRN_DECODE_WAITING;
    }

    const TSQ_Time start = TSQ_GetTime();
    const int32_t result = decode_into_queue(receiver, *packet);
    if (result == MORVEK_OK || result == MORVEK_WRN_DECODE_ACCEPTED)
        client_note_latency(receiver.streams, receiver.latency, start);
    else if (result == MORVEK_WRN_DECODE_LOST)
        request_stream(receiver, true);
    return result;
}

bool ends_stream(int32_t result)
{
    return result != MORVEK_OK && result != MORVEK_WRN_TIMEOUT && result != MORVEK_WRN_DECODE_WAITING &&
           result != MORVEK_WRN_DECODE_ACCEPTED && result != MORVEK_WRN_DECODE_LOST;
}

} // namespace

void client_video_thread(ClientStreams &streams, uint8_t index)
{
    VideoReceiver receiver{streams, index};
    ChannelReader reader{streams, video_channel(index), streams.status.self.video[index], VIDEO_MESSAGE_MAX};
    const DecoderChoice choice = announce(receiver);
    // The main window shows the first stream from its first picture on, while the host starts its encoder; a screen's
    // stream comes only once the user opens its window.
    if (index == 0)
        decoder_prepare(receiver.decoder, choice.index);

    while (streams.running && receiver.stream.stop_code == MORVEK_OK) {
        Bytes message;
        int32_t result = reader.read(READ_TIMEOUT_MS, message);
        follow_settings(receiver);
        if (result == MORVEK_OK)
            result = handle_message(receiver, message);
        if (ends_stream(result))
            receiver.stream.stop_code = result;

        std::lock_guard guard{streams.status_lock};
        streams.status.frame_ok[index] = result == MORVEK_OK;
        streams.status.stalled = proto_silence_ms(*streams.connection) >= STALL_MS;
    }
    decoder_close(receiver.decoder);
    client_discard_channel(streams, video_channel(index));
}
