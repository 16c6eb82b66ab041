#include "host/video_send.h"

#include "core/log.h"
#include "core/status.h"
#include "tesqua/image.h"

#include <algorithm>

namespace {

constexpr uint32_t FRAMES_PER_LATENCY_REPORT = 30;
constexpr uint32_t FRAMES_PER_GUEST_LIST = 120;
// A guest may fall out of step as often as it likes, by pausing, resuming or asking; each key frame costs every guest
// of the stream, so one is asked for it no more often than this.
constexpr double KEY_FRAME_INTERVAL_MS = 1000;

bool watches(const HostGuest &guest, uint8_t stream)
{
    return guest.running() && guest.streams[stream].enabled;
}

int32_t write_frame(HostGuest &guest, const EncodedFrame &frame)
{
    std::span<const uint8_t> data = frame.data;
    if (guest.takes_mp4()) {
        if (int32_t result = mp4_write_video(guest.streams[frame.stream].mp4, frame.data, frame.header.width,
                                             frame.header.height, host_guest_media_ms(guest), data))
            return log_failure(result, "proto_video_write");
    }
    return proto_write(*guest.connection, video_channel(frame.stream), video_header_write(frame.header), data);
}

// Whether the guest may see the frame. It is told whenever that changes.
bool follow_approval(HostGuest &guest, const EncodedFrame &frame)
{
    bool paused = !frame.approved && !guest.info.owner;
    if (std::exchange(guest.streams[frame.stream].paused, paused) != paused)
        host_guest_send(guest, VideoPausedMessage{paused});
    return !paused;
}

void set_dormant(HostGuest &guest, uint8_t stream, bool dormant)
{
    if (std::exchange(guest.streams[stream].dormant, dormant) != dormant)
        app_log(LOG_INFO, dormant ? "Client '%s#%u' went dormant" : "Client '%s#%u' came back", guest.info.name,
                guest.info.user_id);
}

// Whether the guest's channel has room. A dormant guest waits until there is enough for the key frame that it needs.
bool follow_congestion(HostGuest &guest, const EncodedFrame &frame)
{
    size_t size = guest.streams[frame.stream].dormant ? frame.largest_size : frame.data.size();
    bool congested = proto_send_congested(*guest.connection, video_channel(frame.stream), size);
    set_dormant(guest, frame.stream, congested);
    return !congested;
}

// Whether the guest got the frame.
bool offer_frame(HostStream &stream, HostGuest &guest, const EncodedFrame &frame)
{
    // Until the encoder has started again without what the guest cannot take.
    if (guest.video_paused || (guest.takes_mp4() && !frame.h264))
        return false;
    if (frame.first)
        host_guest_send(guest, GenerationMessage{frame.stream, frame.header.generation});
    if (!follow_approval(guest, frame) || !follow_congestion(guest, frame))
        return false;

    GuestStream &state = guest.streams[frame.stream];
    if (!frame.key && !state.in_step) {
        if (ms_since(state.key_frame_asked) >= KEY_FRAME_INTERVAL_MS) {
            state.key_frame_asked = TSQ_GetTime();
            stream.request_key_frame();
        }
        return false;
    }

    int32_t result = host_guest_check(guest, write_frame(guest, frame));
    set_dormant(guest, frame.stream, result == MORVEK_WRN_TIMEOUT);
    return result == MORVEK_OK;
}

void add_metrics(SendTotals &totals, const MorvekMetrics &metrics)
{
    totals.fast_retransmits += metrics.fast_retransmits;
    totals.slow_retransmits += metrics.slow_retransmits;
    totals.congestion_events += metrics.congestion_events;
    totals.bitrate += metrics.bitrate;
}

void host_send_cursor(HostPipeline &pipeline, const CursorMessage &message)
{
    for (HostGuest *guest : pipeline.guests) {
        if (!guest->running() || !host_guest_info(*guest).perms.mouse)
            continue;

        bool caches = guest->client_config.cache_cursor;
        if (host_guest_send(*guest, caches ? cursor_through_cache(guest->cursor_cache, message) : message) != MORVEK_OK)
            guest->cursor_cache.clear(); // What the guest holds is no longer known.
    }
}

} // namespace

std::optional<float> host_stream_bitrate(HostPipeline &pipeline, uint8_t index, const EncoderParams &params)
{
    std::lock_guard lock{pipeline.streams_lock};
    HostStream &stream = pipeline.streams[index];
    bool share_out = stream.bounds_changed.exchange(false);
    float share = params.bitrate / static_cast<float>(std::max(stream.guest_count.load(), 1u));

    std::optional<float> target;
    for (HostGuest *guest : pipeline.guests) {
        if (!watches(*guest, index))
            continue;
        if (share_out)
            proto_set_bitrate_bounds(*guest->connection, video_channel(index), params.min_bitrate, share);

        float estimate = proto_bitrate_estimate(*guest->connection, video_channel(index));
        if (estimate < 0)
            estimate = params.bitrate;
        target = std::min(estimate, target.value_or(estimate));
    }
    return target;
}

SendTotals proto_video_write(HostPipeline &pipeline, const EncodedFrame &frame)
{
    std::lock_guard lock{pipeline.streams_lock};
    SendTotals totals;

    for (HostGuest *guest : pipeline.guests) {
        if (!watches(*guest, frame.stream))
            continue;

        GuestStream &state = guest->streams[frame.stream];
        MorvekMetrics &metrics = guest->info.video[frame.stream];
        state.in_step = offer_frame(pipeline.streams[frame.stream], *guest, frame);
        if (state.in_step)
            add_metrics(totals, host_guest_metrics(*guest, video_channel(frame.stream), metrics));

        if (frame.number % FRAMES_PER_LATENCY_REPORT == 0 && !guest->video_paused && !state.dormant)
            host_guest_send(*guest, LatencyMessage{MediaKind::Video, frame.latency.microseconds(), frame.stream});

        std::lock_guard info_lock{guest->info_lock};
        metrics.encode_latency = static_cast<float>(frame.latency.ms);
    }

    if (frame.stream == 0 && frame.number % FRAMES_PER_GUEST_LIST == 0)
        host_broadcast_guest_list(pipeline.guests);
    return totals;
}

void host_stream_finish_frame(HostPipeline &pipeline, uint8_t stream, const DisplayOutput &output,
                              const CaptureCursor &cursor, const CaptureFrameInfo &frame,
                              std::span<const uint8_t> shape)
{
    if (!cursor_on_output(cursor, output))
        return;

    size_t png_size = 0;
    Heap<uint8_t> png;
    if (frame.pointer_updated && frame.cursor_size > 0)
        png.reset(static_cast<uint8_t *>(TSQ_CompressImage(TSQ_ImageCompression::Png, shape.data(), frame.cursor_width,
                                                           frame.cursor_height, &png_size)));

    std::lock_guard lock{pipeline.streams_lock};
    CursorSample sample{stream, output, cursor, frame, {png.get(), png ? png_size : 0}, TSQ_GetTime()};
    if (std::optional<CursorMessage> message = cursor_track(pipeline.cursor, sample))
        host_send_cursor(pipeline, *message);
    pipeline.cursor_hidden = pipeline.cursor.record.flags & CURSOR_FLAG_RELATIVE;
}
