// What a video thread keeps while its stream has guests. Only that thread touches it.
#pragma once

#include "host/encode/encoder.h"
#include "host/state.h"
#include "host/video_send.h"

#include <bitset>
#include <vector>

// The frames since the last line of statistics.
struct StatisticsWindow {
    TSQ_Time start = TSQ_GetTime();
    uint32_t skipped_before = 0;
    uint32_t frames = 0;
    double latency_sum = 0;
    double latency_max = 0;
};

struct VideoRun {
    HostPipeline &pipeline;
    const uint8_t index;
    HostStream &stream;
    uint32_t &generation;   // Counts the thread's encoders, over all of its runs.
    CaptureDevice &capture; // The thread's, stopped at the end of each run.

    // The settings that this run follows, as of its last turn.
    MorvekHostVideoConfig settings{};
    uint32_t capture_timeout = 0;
    bool require_whitelist = false;

    DisplayOutput output{};
    size_t output_index = 0;
    std::bitset<DISPLAY_OUTPUTS_MAX> busy{}; // Outputs that could not be captured or encoded.
    uint32_t retry_count = 0;                // Failed starts of the capture since an encoder last started.
    bool quick_restart = false;

    uint32_t client_flags = 0; // The stream's, when the capture started.
    bool capture_ready = false;
    std::vector<uint8_t> cursor_shape = std::vector<uint8_t>(CAPTURE_CURSOR_BUFFER_SIZE);
    CaptureCursor cursor{};

    Encoder encoder{};
    bool encoder_ready = false;
    EncoderParams params{};
    EncoderSelection selection{};
    int32_t last_encoder_error = 0;
    CaptureDesc picture{};
    uint32_t lost_frames = 0; // In a row, over new encoders.

    bool first_frame = false;
    bool key_frame_due = false; // The back end was asked for one.
    uint32_t frame_count = 0;
    size_t largest_frame = 0;
    SmoothedLatency latency{};
    StatisticsWindow statistics{};
};

// Takes the settings in effect, at the start of a run.
void host_stream_load_config(VideoRun &run);

// Puts changed settings into effect, once a turn.
void host_stream_apply_config(VideoRun &run);

// Both give MORVEK_WRN_CONTINUE after a failure that another turn may get past.
int32_t host_stream_start_capture(VideoRun &run);
int32_t host_stream_start_encoder(VideoRun &run);
