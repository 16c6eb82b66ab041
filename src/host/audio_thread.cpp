// Captures what the host plays while there are guests, and sends every one of them the same packets.

#include "core/log.h"
#include "core/status.h"
#include "host/echo_cancel.h"
#include "host/state.h"
#include "media/audio_capture.h"
#include "media/audio_coder.h"
#include "tesqua/time.h"

namespace {

constexpr uint32_t PACKET_FRAMES = 960;
constexpr uint32_t MP4_PACKET_FRAMES = 240;
constexpr uint32_t PACKETS_PER_LATENCY_REPORT = 100;
constexpr uint32_t PACKETS_PER_VOICE_APP_SEARCH = 100;
constexpr uint32_t FAILURE_PAUSE_MS = 5000;

struct EncodedAudio {
    std::span<const uint8_t> data;
    AudioCodec codec;
    uint32_t frames;
    TSQ_Time captured; // Its first frame.
};

// From one start of the capture to its stop.
struct AudioRun {
    HostPipeline &pipeline;
    AudioCapture &capture;
    AudioCoder coder{};
    uint32_t frames = 0;
    uint32_t packet_count = 0;
    TSQ_Time voice_time = 0;
    SmoothedLatency latency{};
    std::array<int16_t, PACKET_FRAMES * AUDIO_CHANNELS> pcm{};
    std::array<uint8_t, sizeof pcm> packet{}; // Opus never takes more than the samples do.
};

// This host has no use for the voice application's process.
int32_t host_no_process_id(uint32_t, void *)
{
    return MORVEK_ERR_DEFAULT;
}

MorvekHostConfig host_audio_apply_config(HostPipeline &pipeline)
{
    std::lock_guard lock{pipeline.audio_lock};
    return pipeline.latest_config;
}

int32_t write_packet(HostGuest &guest, const EncodedAudio &audio)
{
    if (!guest.takes_mp4())
        return proto_audio_write(*guest.connection, audio.data, audio.codec, audio.frames);

    std::span<const uint8_t> fragment;
    if (int32_t result = mp4_write_audio(guest.mp4_audio, audio.data, audio.frames,
                                         host_guest_media_ms(guest, audio.captured), fragment))
        return log_failure(result, "proto_audio_write");
    return proto_write(*guest.connection, ProtoChannel::Audio, {}, fragment);
}

void send_packet(AudioRun &run, const EncodedAudio &audio)
{
    HostPipeline &pipeline = run.pipeline;
    std::lock_guard lock{pipeline.audio_lock};
    bool approved =
        !pipeline.latest_config.require_whitelist || host_fg_allowed(pipeline.app_filter, GetForegroundWindow());

    for (HostGuest *guest : pipeline.guests) {
        {
            std::lock_guard info_lock{guest->info_lock};
            guest->info.audio.encode_latency = static_cast<float>(run.latency.ms);
        }
        if (guest->running() && !guest->audio_paused && (approved || guest->info.owner)) {
            host_guest_check(*guest, write_packet(*guest, audio));
            host_guest_metrics(*guest, ProtoChannel::Audio, guest->info.audio);
        }
        if (run.packet_count % PACKETS_PER_LATENCY_REPORT == 0)
            host_guest_send(*guest, LatencyMessage{MediaKind::Audio, run.latency.microseconds()});
    }
    run.packet_count++;
}

// MORVEK_WRN_NO_AUDIO while a whole packet has not been played yet.
int32_t forward_packet(AudioRun &run)
{
    TSQ_Time now = TSQ_GetTime();
    if (audio_capture_vad_poll(run.capture))
        run.voice_time = now;

    std::span<int16_t> pcm = std::span{run.pcm}.first(run.frames * AUDIO_CHANNELS);
    TSQ_Time captured = 0;
    if (int32_t result = audio_capture_poll(run.capture, pcm, captured))
        return result;

    if (EchoCancel{host_audio_apply_config(run.pipeline).audio_cancel} == EchoCancel::CentreChannel) {
        if (run.packet_count % PACKETS_PER_VOICE_APP_SEARCH == 0)
            audio_capture_detect(run.capture, host_no_process_id, nullptr);
        suppress_centre_channel(pcm, TSQ_TimeDiff(run.voice_time, now));
    }

    bool raw = run.pipeline.raw_audio;
    size_t size = 0;
    TSQ_Time encode_start = TSQ_GetTime();
    if (int32_t result = audio_encode(run.coder, raw, pcm, run.packet, size))
        return result;
    run.latency.add(ms_since(encode_start));

    send_packet(run,
                {std::span{run.packet}.first(size), raw ? AudioCodec::Pcm : AudioCodec::Opus, run.frames, captured});
    return MORVEK_OK;
}

int32_t serve_guests(HostPipeline &pipeline, AudioCapture &capture)
{
    MorvekHostConfig config = host_audio_apply_config(pipeline);
    AudioCaptureOptions options{
        .device_id = config.audio_id,
        .mute_host = pipeline.admin_mute_pending.exchange(false),
        .program = EchoCancel{config.audio_cancel} == EchoCancel::Process ? config.echo_app_selection : "",
    };
    if (int32_t result = audio_capture_start(capture, options))
        return result;
    ScopeExit stop{[&] { audio_capture_stop(capture); }};

    AudioRun run{pipeline, capture};
    if (int32_t result = audio_encode_init(run.coder, AUDIO_CHANNELS, AudioContent::Music, config.audio_bitrate * 1000))
        return result;
    run.frames = pipeline.any_mp4_guest ? MP4_PACKET_FRAMES : PACKET_FRAMES;
    run.voice_time = TSQ_GetTime();

    while (pipeline.guest_count > 0) {
        int32_t result = forward_packet(run);
        if (result == MORVEK_WRN_NO_AUDIO) {
            TSQ_Sleep(static_cast<uint32_t>(config.audio_poll_rate));
        } else if (result != MORVEK_OK && result != MORVEK_WRN_CONTINUE) {
            host_sleep(pipeline, FAILURE_PAUSE_MS);
            return result;
        }
    }
    return MORVEK_OK;
}

} // namespace

void host_audio_thread(HostPipeline &pipeline)
{
    // A computer without a sound device would otherwise fill the log.
    static std::atomic_flag failure_logged;

    ComScope com{COINIT_APARTMENTTHREADED};
    bool by_process = EchoCancel{host_audio_apply_config(pipeline).audio_cancel} == EchoCancel::Process;
    AudioCapture capture{by_process ? AudioCaptureKind::ProcessLoopback : AudioCaptureKind::EndpointLoopback};

    while (!pipeline.stopping) {
        int32_t result = pipeline.guest_count > 0 ? serve_guests(pipeline, capture) : MORVEK_OK;
        if (result < 0 && !failure_logged.test_and_set())
            log_failure(result);
        host_sleep(pipeline, HOST_IDLE_POLL_MS);
    }
}
