// Finds a stream an output that can be captured and an encoder that takes it.

#include "core/status.h"
#include "host/display_setup.h"
#include "host/input/desktop.h"
#include "host/video_run.h"

namespace {

constexpr uint32_t CAPTURE_RETRIES = 5;
constexpr uint32_t CAPTURE_RETRY_STEP_MS = 340;
constexpr std::string_view NO_OUTPUT_SETTING = "none";

// The output that the settings name, else the one that the stream had before.
std::string wanted_output(VideoRun &run)
{
    std::lock_guard lock{run.pipeline.streams_lock};
    if (run.pipeline.display.changed || run.settings.output == NO_OUTPUT_SETTING)
        return run.output.id;
    return run.settings.output;
}

// Takes the first free output when the wanted one is busy or gone. False when none is free.
bool choose_output(VideoRun &run)
{
    std::string wanted = wanted_output(run);
    std::vector<DisplayOutput> outputs = display_adapter_get_all();

    std::optional<size_t> chosen;
    for (size_t i = 0; i < outputs.size(); i++)
        if (!run.busy[i] && (!chosen || outputs[i].id == wanted))
            chosen = i;
    if (!chosen)
        return false;

    run.output_index = *chosen;
    run.output = std::move(outputs[*chosen]);
    return true;
}

// A capture usually fails because another desktop has come up, where the guests' input has to go as well.
void follow_input_desktop(HostPipeline &pipeline)
{
    switch_to_input_desktop();

    std::lock_guard lock{pipeline.streams_lock};
    for (HostGuest *guest : pipeline.guests)
        guest->switch_desktop = true;
}

bool try_capture(VideoRun &run)
{
    if (!choose_output(run)) {
        run.busy.reset();
        return false;
    }

    bool ten_bit = run.selection.allowed & run.client_flags & STREAM_FLAG_10BIT;
    int32_t result = capture_start(run.capture, ten_bit, run.output);
    if (result == MORVEK_ERR_CAPTURE_OUTPUT_REFUSED)
        run.busy.set(run.output_index);
    else if (result != MORVEK_OK)
        follow_input_desktop(run.pipeline);
    return result == MORVEK_OK;
}

void fall_back(VideoRun &run)
{
    EncoderFallback fallback = encode_fallback(run.selection, run.client_flags, run.output, run.params);
    HostPipeline &pipeline = run.pipeline;

    if (fallback.lower_fps) {
        PipelineLock lock{pipeline};
        pipeline.applied_config.video[run.index].fps = ENCODER_FALLBACK_FPS;
        pipeline.latest_config.video[run.index].fps = ENCODER_FALLBACK_FPS;
    }
    if (fallback.lower_display) {
        std::lock_guard lock{pipeline.streams_lock};
        Resolution size{ENCODER_FALLBACK_WIDTH, ENCODER_FALLBACK_HEIGHT};
        if (host_display_change(pipeline.display, run.output.device, size, ENCODER_FALLBACK_FPS) != MORVEK_OK)
            encode_fallback_display_kept(run.selection, fallback);
    }
    if (fallback.output_unusable)
        run.busy.set(run.output_index);
}

} // namespace

int32_t host_stream_start_capture(VideoRun &run)
{
    run.stream.active = false;
    run.stream.reinit = false;
    run.client_flags = run.stream.client_flags;

    // The encoder works on the device of the capture that is about to go.
    run.encoder_ready = false;
    encoder_destroy(run.encoder);

    if (!try_capture(run)) {
        host_sleep(run.pipeline, CAPTURE_RETRY_STEP_MS * run.retry_count);
        return run.retry_count++ < CAPTURE_RETRIES ? MORVEK_WRN_CONTINUE : MORVEK_ERR_CAPTURE;
    }

    capture_set_full_fps(run.capture, run.settings.full_fps);
    run.capture_ready = true;
    run.statistics.skipped_before = run.capture.skip_count;

    std::lock_guard lock{run.pipeline.input_lock};
    run.stream.output = {run.output.left, run.output.top, run.output.right, run.output.bottom};
    return MORVEK_OK;
}

int32_t host_stream_start_encoder(VideoRun &run)
{
    run.picture = capture_get_desc(run.capture);

    int32_t result = encode_init(run.encoder, run.selection, run.client_flags, capture_get_device(run.capture),
                                 run.picture, run.params);
    if (result == MORVEK_ERR_ENCODER_NONE) {
        run.last_encoder_error = result;
        run.capture_ready = false;
        fall_back(run);
        return MORVEK_WRN_CONTINUE;
    }
    if (result != MORVEK_OK)
        return result;

    run.stream.encoder_state = run.params.software ? EncoderState::Software : EncoderState::Hardware;
    run.generation++;
    run.encoder_ready = true;
    run.first_frame = true;
    run.key_frame_due = false;
    run.stream.key_frame = false;
    run.last_encoder_error = MORVEK_OK;
    run.retry_count = 0;
    return MORVEK_OK;
}
