// Captures one display output as Direct3D 11 textures, with its pointer, paced to a frame rate.
//
// A CaptureDevice has no lock: only its stream's video thread touches it between start and stop. The order is
// capture_start, then capture_pace once per turn and, for each frame it lets through, capture_get_texture.
#pragma once

#include "host/display/outputs.h"
#include "tesqua/time.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

struct ID3D11Device;
struct ID3D11Texture2D;

constexpr size_t CAPTURE_CURSOR_BUFFER_SIZE = 1048542;

constexpr uint16_t CAPTURE_CURSOR_HIDDEN = 0x200;
constexpr uint16_t CAPTURE_CURSOR_BLANK = 0x400; // Every pixel of the new image is the same.

enum CaptureFormat : uint32_t {
    CAPTURE_FORMAT_RGBA = 8,
    CAPTURE_FORMAT_BGRA = 9,
    CAPTURE_FORMAT_RGBA10 = 11,
};

enum class TextureKind : uint32_t {
    Captured = 0, // The frame itself, with no copy.
    Nv12 = 10,    // A conversion on the same device, its size rounded down to even numbers.
};

struct CaptureDesc {
    uint16_t width = 0;
    uint16_t height = 0;
    CaptureFormat format = CAPTURE_FORMAT_BGRA;
};

struct CaptureFrameInfo {
    TSQ_Time time = 0; // Right after the acquisition.
    bool new_frame = false;
    bool pointer_updated = false;
    uint32_t rotation = 0; // 1 upright, then 2, 3 and 4 for 90, 180 and 270 degrees.

    // A new pointer image lies in the cursor buffer as B, G, R, A pixels without padding.
    uint32_t cursor_size = 0; // In bytes; 0 when the shape did not change.
    uint16_t cursor_width = 0;
    uint16_t cursor_height = 0;
    uint16_t hotspot_x = 0;
    uint16_t hotspot_y = 0;
    uint16_t cursor_flags = 0;
};

struct CaptureCursor {
    int32_t x = 0; // On the desktop.
    int32_t y = 0;
    bool hidden = false;
    bool suppressed = false; // The user works with touch or pen.
};

// One back end. `start` stops an earlier state first; `stop` clears the pointer. What a stopped back end keeps for its
// next start lies in `kept` until `forget`; a back end that keeps nothing leaves `kept` null and `forget` empty.
struct CaptureOps {
    int32_t (*start)(void **state, void **kept, bool ten_bit, const DisplayOutput &output);
    void (*stop)(void **state, void **kept);
    void (*forget)(void **kept);
    int32_t (*acquire)(void *state, uint32_t timeout_ms, std::span<uint8_t> cursor_buffer, CaptureFrameInfo &info);
    ID3D11Device *(*get_device)(void *state);
    int32_t (*get_texture)(void *state, TextureKind kind, ID3D11Texture2D *&texture);
    CaptureDesc (*get_desc)(void *state);
    std::optional<CaptureCursor> (*cursor)();
    void (*set_full_fps)(void *state, bool on);
};

extern const CaptureOps CAPTURE_DESKTOP_DUPLICATION;

// Stops itself, and lets go of what it kept, when it goes out of scope.
struct CaptureDevice {
    explicit CaptureDevice(const CaptureOps &back_end = CAPTURE_DESKTOP_DUPLICATION);
    CaptureDevice(const CaptureDevice &) = delete;
    CaptureDevice &operator=(const CaptureDevice &) = delete;
    ~CaptureDevice();

    void *state = nullptr; // Null while stopped.
    void *kept = nullptr;  // From one start to the next.
    const CaptureOps &ops;

    bool skipped_last = false;
    bool force_next = true;
    uint32_t skip_count = 0; // New frames that pacing has held back since creation.
    TSQ_Time last_accepted;
};

// Also keeps the display on until capture_stop. MORVEK_ERR_CAPTURE_OUTPUT_REFUSED means: choose another output.
// A start after a stop may use again the graphics device of the capture before, when that is on the same adapter and
// the capture did not fail: the new frames, and the encoder made for them, are new all the same. So may a back end's
// helper, which a stop leaves idle.
int32_t capture_start(CaptureDevice &capture, bool ten_bit, const DisplayOutput &output);
void capture_stop(CaptureDevice &capture);
// Lets go of what a stopped capture kept for its next start.
void capture_forget(CaptureDevice &capture);

// Waits up to `timeout_ms` for a change and overwrites `info`. A frame that comes too early for `fps` is held back
// (new_frame is false), but its pointer is still reported. After a failure the capture must be started again.
// `cursor_buffer` has CAPTURE_CURSOR_BUFFER_SIZE bytes.
int32_t capture_pace(CaptureDevice &capture, uint32_t timeout_ms, uint32_t fps, std::span<uint8_t> cursor_buffer,
                     CaptureFrameInfo &info);

// These three describe the frame that capture_pace just let through. No reference is added: the device lives until
// capture_stop, the texture until the next capture_pace.
CaptureDesc capture_get_desc(CaptureDevice &capture);
ID3D11Device *capture_get_device(CaptureDevice &capture);
int32_t capture_get_texture(CaptureDevice &capture, TextureKind kind, ID3D11Texture2D *&texture);

// Where the pointer is now; nothing when the system does not say. Works while stopped too.
std::optional<CaptureCursor> capture_cursor(CaptureDevice &capture);

// Makes a still desktop deliver frames at its full rate. Does nothing while stopped.
void capture_set_full_fps(CaptureDevice &capture, bool on);
