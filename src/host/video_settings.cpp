// Moves changed settings from `latest_config` into `applied_config` and into a running stream.

#include "host/display_setup.h"
#include "host/video_run.h"

#include <cstring>

namespace {

bool update(auto &applied, const auto &latest)
{
    return std::exchange(applied, latest) != latest;
}

// Whichever video thread sees one of these first acts for all three.
void apply_shared_settings(HostPipeline &pipeline)
{
    MorvekHostConfig &applied = pipeline.applied_config;
    const MorvekHostConfig &latest = pipeline.latest_config;

    if (update(applied.cg_level, latest.cg_level))
        for (HostGuest *guest : pipeline.guests)
            proto_set_congestion_level(*guest->connection, static_cast<uint32_t>(applied.cg_level));

    bool buffer_changed = update(applied.vbv_max, latest.vbv_max);
    bool quality_changed = update(applied.encoder_min_qp, latest.encoder_min_qp);
    if (buffer_changed || quality_changed)
        for (HostStream &stream : pipeline.streams)
            stream.request_restart();
}

void apply_stream_settings(VideoRun &run, const MorvekHostVideoConfig &before, const MorvekHostVideoConfig &now)
{
    HostPipeline &pipeline = run.pipeline;

    if (now.bitrate != before.bitrate)
        run.stream.bounds_changed = true;
    if (now.fps != before.fps)
        run.stream.request_restart();
    if (now.full_fps != before.full_fps)
        capture_set_full_fps(run.capture, now.full_fps);

    // Another stream may hold the output that is now wanted: all let go, and this one chooses first.
    if (std::strcmp(now.output, before.output) != 0) {
        for (HostStream &stream : pipeline.streams)
            stream.capture_restart = true;
        run.quick_restart = true;
        pipeline.display.changed = false;
    }

    // A stream that has no output yet must not change the primary display in its place.
    bool mode_changed = now.fps != before.fps || host_stream_resolution(now) != host_stream_resolution(before);
    if (mode_changed && !run.output.device.empty())
        host_display_change(pipeline.display, run.output.device, host_stream_resolution(now), now.fps);
}

void take_applied_settings(VideoRun &run, bool starting)
{
    const MorvekHostConfig &applied = run.pipeline.applied_config;
    run.settings = applied.video[run.index];
    run.capture_timeout = static_cast<uint32_t>(applied.capture_timeout);
    run.require_whitelist = run.pipeline.latest_config.require_whitelist;
    encoder_params_fill(run.params, applied, run.index, starting);
}

} // namespace

void host_stream_load_config(VideoRun &run)
{
    std::lock_guard lock{run.pipeline.streams_lock};
    take_applied_settings(run, true);
}

void host_stream_apply_config(VideoRun &run)
{
    HostPipeline &pipeline = run.pipeline;
    std::lock_guard lock{pipeline.streams_lock};
    apply_shared_settings(pipeline);

    const MorvekHostVideoConfig &latest = pipeline.latest_config.video[run.index];
    apply_stream_settings(run, std::exchange(pipeline.applied_config.video[run.index], latest), latest);
    take_applied_settings(run, false);
}
