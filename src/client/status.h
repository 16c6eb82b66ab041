// What a client knows about its connection, for the user interface and the session report.
#pragma once

#include "transport/records.h"

#include <cstdint>

// A video stream's last picture. All zero before the first.
struct ClientStreamInfo {
    char decoder[16];
    uint32_t width; // as displayed, after rotation
    uint32_t height;
    bool h265;
    bool full_range;
    bool yuv444;
    bool ten_bit;
};

struct MorvekClientStatus {
    MorvekGuest self; // this client as the host lists it, with the metrics measured here
    ClientStreamInfo streams[VIDEO_STREAM_COUNT];
    bool frame_ok[VIDEO_STREAM_COUNT]; // the last read and the last decode both succeeded
    uint32_t host_mode;
    bool stalled;                         // nothing has arrived for five seconds
    bool refused_444[VIDEO_STREAM_COUNT]; // 4:4:4 is asked for, but no decoder has it
    bool microphone_active;
};
