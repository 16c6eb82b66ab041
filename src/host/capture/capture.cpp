#include "host/capture/capture.h"

#include "core/status.h"

namespace {

// After an accepted frame the next may come this early, as a share of the interval. Without that, timer jitter would
// halve the rate of a desktop that refreshes at exactly the stream's.
constexpr double JITTER_ALLOWANCE = 0.7;

bool frame_is_due(const CaptureDevice &capture, TSQ_Time time, uint32_t fps)
{
    const double interval_ms = 1000.0 / fps * (capture.skipped_last ? 1.0 : JITTER_ALLOWANCE);
    return capture.force_next || TSQ_TimeDiff(capture.last_accepted, time) >= interval_ms;
}

} // namespace

CaptureDevice::CaptureDevice(const CaptureOps &back_end) : ops(back_end), last_accepted(TSQ_GetTime()) {}

CaptureDevice::~CaptureDevice()
{
    capture_stop(*this);
    capture_forget(*this);
}

int32_t capture_start(CaptureDevice &capture, bool ten_bit, const DisplayOutput &output)
{
    return capture.ops.start(&capture.state, &capture.kept, ten_bit, output);
}

void capture_stop(CaptureDevice &capture)
{
    capture.ops.stop(&capture.state, &capture.kept);
}

void capture_forget(CaptureDevice &capture)
{
    if (capture.ops.forget)
        capture.ops.forget(&capture.kept);
}

int32_t capture_pace(CaptureDevice &capture, uint32_t timeout_ms, uint32_t fps, std::span<uint8_t> cursor_buffer,
                     CaptureFrameInfo &info)
{
    info = {};
    if (!capture.state)
        return MORVEK_OK;

    const int32_t status = capture.ops.acquire(capture.state, timeout_ms, cursor_buffer, info);
    if (status != MORVEK_OK || !info.new_frame)
        return status;

    info.new_frame = frame_is_due(capture, info.time, fps);
    capture.skipped_last = !info.new_frame;
    if (info.new_frame) {
        capture.last_accepted = info.time;
        capture.force_next = false;
    } else {
        capture.skip_count++;
    }
    return MORVEK_OK;
}

CaptureDesc capture_get_desc(CaptureDevice &capture)
{
    return capture.ops.get_desc(capture.state);
}

ID3D11Device *capture_get_device(CaptureDevice &capture)
{
    return capture.ops.get_device(capture.state);
}

int32_t capture_get_texture(CaptureDevice &capture, TextureKind kind, ID3D11Texture2D *&texture)
{
    return capture.ops.get_texture(capture.state, kind, texture);
}

std::optional<CaptureCursor> capture_cursor(CaptureDevice &capture)
{
    return capture.ops.cursor();
}

void capture_set_full_fps(CaptureDevice &capture, bool on)
{
    if (capture.state)
        capture.ops.set_full_fps(capture.state, on);
}
