// One video stream, turn by turn: capture a frame, encode it, send it.

#include "core/log.h"
#include "core/status.h"
#include "host/admission.h"
#include "host/input/desktop.h"
#include "host/video_run.h"
#include "media/h26x.h"

#include <algorithm>

namespace {

constexpr uint32_t RESTART_PAUSE_MS = 100;
constexpr uint32_t TEARDOWN_PAUSE_MS = 500;
constexpr uint32_t FRAMES_PER_STATISTICS_LINE = 100;
constexpr uint32_t LOST_FRAMES_MAX = 5; // In a row, before the capture and the encoder start again.
// A stream whose guests have all gone keeps the capture's graphics devices this long, for a client that comes back.
constexpr double KEEP_DEVICES_IDLE_MS = 60'000;

bool foreground_approved(VideoRun &run)
{
    return !run.require_whitelist || host_fg_allowed(run.pipeline.app_filter, GetForegroundWindow());
}

void note_statistics(VideoRun &run, double latency, const SendTotals &totals)
{
    StatisticsWindow &window = run.statistics;
    window.latency_sum += latency;
    window.latency_max = std::max(window.latency_max, latency);
    if (++window.frames < FRAMES_PER_STATISTICS_LINE)
        return;

    app_log(LOG_DEBUG, "[%u] FPS:%.1f/%u, L:%.1f/%.1f, B:%.1f/%.1f, N:%u/%u/%u", run.index,
            window.frames * 1000 / ms_since(window.start), run.capture.skip_count - window.skipped_before,
            window.latency_sum / window.frames, window.latency_max, double{totals.bitrate},
            double{run.params.current_bitrate}, totals.fast_retransmits, totals.slow_retransmits,
            totals.congestion_events);
    window = {.skipped_before = run.capture.skip_count};
}

// Such a frame can be decoded by a guest who has had none of the frames before it.
bool carries_parameter_sets(std::span<const uint8_t> data, bool h265)
{
    NalInfo nal{
        .codec = h265 ? NalCodec::H265 : NalCodec::H264,
        .type = h265 ? H265_NAL_SPS : H264_NAL_SPS,
        .want_length = false,
    };
    return h26x_next_nal(data, nal) == MORVEK_OK;
}

void send_frame(VideoRun &run, const CaptureFrameInfo &info, std::span<const uint8_t> data, bool approved)
{
    const bool first = std::exchange(run.first_frame, false);
    const bool key = first || carries_parameter_sets(data, run.params.h265);
    // A back end that took the request but did not keep it gets no second chance: a new one begins with a key frame.
    if (std::exchange(run.key_frame_due, false) && !key)
        run.encoder_ready = false;

    double latency = ms_since(info.time);
    run.latency.add(latency);
    run.largest_frame = std::max(run.largest_frame, data.size());

    EncodedFrame frame{
        .stream = run.index,
        .header = {run.generation, run.picture.width, run.picture.height, static_cast<uint8_t>(info.rotation),
                   run.params.ten_bit},
        .data = data,
        .first = first,
        .key = key,
        .number = run.frame_count++,
        .largest_size = run.largest_frame,
        .latency = run.latency,
        .approved = approved,
        .h264 = !(run.params.h265 || run.params.yuv444 || run.params.ten_bit),
    };
    note_statistics(run, latency, proto_video_write(run.pipeline, frame));
}

// A lost frame leaves the guests' decoders without a picture that the next one may refer to, so that one has to be a
// key frame; a frame that the encoder refused to take in (MORVEK_ERR_ENCODER_INPUT) left no gap and needs none. A run
// of losses starts the capture and the encoder again. A run that follows gives up the back end that lost its frames, so
// that the selection goes on to the next; it ends the stream when the frames were the capture's, or when no back end is
// left. A restart starts afresh, as after a failed capture.
int32_t lose_frame(VideoRun &run, int32_t status, bool encoded)
{
    log_failure(status, "encode_frame");
    if (++run.lost_frames % LOST_FRAMES_MAX != 0) {
        if (encoded && status != MORVEK_ERR_ENCODER_INPUT && !encoder_request_key_frame(run.encoder))
            run.encoder_ready = false;
        return MORVEK_OK;
    }

    if (run.lost_frames == LOST_FRAMES_MAX) {
        app_log(LOG_INFO, "[%u] Starting again after %u lost frames", run.index, run.lost_frames);
    } else if (encoded && encode_give_up_back_end(run.selection, run.params)) {
        app_log(LOG_INFO, "[%u] Trying another encoder after %u lost frames", run.index, run.lost_frames);
    } else {
        return status;
    }

    // The devices that lost the frames are not to be trusted again, so the next start makes them afresh.
    run.capture_ready = false;
    run.encoder_ready = false;
    encoder_destroy(run.encoder);
    capture_stop(run.capture);
    capture_forget(run.capture);
    return MORVEK_WRN_CONTINUE;
}

int32_t encode_frame(VideoRun &run, const CaptureFrameInfo &info)
{
    // Asked before and after, since the program in front may change while the frame is being encoded.
    bool approved = foreground_approved(run);

    if (std::optional<float> bitrate = host_stream_bitrate(run.pipeline, run.index, run.params))
        encoder_set_bitrate(run.encoder, run.params, *bitrate);

    ID3D11Texture2D *texture = nullptr;
    if (int32_t result = capture_get_texture(run.capture, run.encoder.kind, texture))
        return lose_frame(run, result, false);

    run.stream.active = true;
    std::span<const uint8_t> data;
    if (int32_t result = encoder_encode(run.encoder, texture, data))
        return lose_frame(run, result, true);

    run.lost_frames = 0;
    if (!data.empty())
        send_frame(run, info, data, approved && foreground_approved(run));
    encoder_release_output(run.encoder);
    return MORVEK_OK;
}

int32_t take_frame(VideoRun &run, const CaptureFrameInfo &info)
{
    if (run.stream.reinit || run.stream.client_flags != run.client_flags) {
        run.capture_ready = false;
        return MORVEK_WRN_CONTINUE;
    }

    if (run.stream.key_frame.exchange(false) && run.encoder_ready && !run.first_frame) {
        if (encoder_request_key_frame(run.encoder))
            run.key_frame_due = true;
        else
            run.encoder_ready = false; // This back end makes a key frame only when it starts.
    }
    if (!run.encoder_ready)
        if (int32_t result = host_stream_start_encoder(run))
            return result;
    return encode_frame(run, info);
}

void pause_capture(VideoRun &run)
{
    run.busy.reset();
    run.capture_ready = false;
    encoder_destroy(run.encoder);
    capture_stop(run.capture);
    host_sleep(run.pipeline, std::exchange(run.quick_restart, false) ? RESTART_PAUSE_MS : 2 * RESTART_PAUSE_MS);
}

int32_t run_turn(VideoRun &run)
{
    host_stream_apply_config(run);
    if (run.stream.capture_restart.exchange(false))
        pause_capture(run);
    if (!run.capture_ready)
        if (int32_t result = host_stream_start_capture(run))
            return result;

    CaptureFrameInfo info;
    if (capture_pace(run.capture, run.capture_timeout, run.params.fps, run.cursor_shape, info) != MORVEK_OK) {
        run.stream.capture_restart = true;
        return MORVEK_WRN_CONTINUE;
    }

    int32_t result = info.new_frame ? take_frame(run, info) : MORVEK_OK;

    run.cursor = capture_cursor(run.capture).value_or(run.cursor);
    host_stream_finish_frame(run.pipeline, run.index, run.output, run.cursor, info, run.cursor_shape);
    return result;
}

void serve_guests(VideoRun &run)
{
    host_stream_load_config(run);
    run.stream.capture_restart = false;

    while (run.stream.guest_count > 0 && !run.pipeline.stopping) {
        int32_t result = run_turn(run);
        if (result != MORVEK_OK && result != MORVEK_WRN_CONTINUE) {
            host_stream_report_error(run.pipeline, run.index, run.last_encoder_error ? run.last_encoder_error : result);
            break;
        }
    }
    run.stream.active = false;

    // Drivers need time to finish their work on the encoder, and then on its device.
    host_sleep(run.pipeline, TEARDOWN_PAUSE_MS);
    encoder_destroy(run.encoder);
    host_sleep(run.pipeline, TEARDOWN_PAUSE_MS);
    capture_stop(run.capture);
}

} // namespace

void host_video_thread(HostPipeline &pipeline, uint8_t index)
{
    FollowedDesktop followed;
    HostStream &stream = pipeline.streams[index];
    uint32_t generation = 0;
    CaptureDevice capture;
    TSQ_Time last_served = TSQ_GetTime();

    // The pointer is looked at on every turn, but the first look also has the system set the thread up for it (Windows
    // makes it a GUI thread), which is better done now than on the way of a guest's first frame.
    capture_cursor(capture);
    if (--pipeline.first_looks_pending == 0)
        SetEvent(pipeline.first_looks_done);

    while (!pipeline.stopping) {
        if (stream.guest_count > 0) {
            VideoRun run{pipeline, index, stream, generation, capture};
            serve_guests(run);
            last_served = TSQ_GetTime();
        } else {
            if (ms_since(last_served) >= KEEP_DEVICES_IDLE_MS)
                capture_forget(capture);
            host_sleep(pipeline, HOST_IDLE_POLL_MS);
        }
    }
}
