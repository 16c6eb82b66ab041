// The video encoders: their parameters, their common table, and the choice among them.
//
// An Encoder is made, used and destroyed by its stream's video thread alone. Every back end gives one H.264 or H.265
// access unit in Annex B form per frame. A back end is one file that defines one EncoderOps, listed in encoder_table.
#pragma once

#include "host/capture/capture.h"
#include "host/display/outputs.h"

#include <cstddef>
#include <cstdint>
#include <span>

struct MorvekHostConfig;

constexpr uint16_t ENCODER_MAX_WIDTH = 3840;
constexpr uint16_t ENCODER_MAX_HEIGHT = 2160;
constexpr size_t ENCODER_MAX_OUTPUT = 2 * 1024 * 1024; // The hardware back ends refuse larger access units.

// What a stream is lowered to when no back end accepts it.
constexpr uint32_t ENCODER_FALLBACK_WIDTH = 1920;
constexpr uint32_t ENCODER_FALLBACK_HEIGHT = 1080;
constexpr uint32_t ENCODER_FALLBACK_FPS = 60;

struct EncoderParams {
    uint32_t fps = 0;
    uint32_t min_qp = 0;
    uint32_t max_qp = 0;
    float bitrate = 0;         // Mbit/s: the stream's configured rate.
    float min_bitrate = 0;     // Mbit/s.
    uint32_t vbv_max = 0;      // Largest rate-control buffer, in kbit.
    float vbv_multi = 0;       // Rate-control buffer, in frames.
    uint32_t vbv_initial = 0;  // Its initial fullness, in percent.
    uint32_t idr_interval = 0; // Frames between key frames; 0 for none.
    uint32_t slices = 0;
    bool multipass = false;
    bool software_only = false; // The user wants no hardware encoder.

    // Set by encode_init.
    bool h265 = false;
    bool yuv444 = false;
    bool software = false; // The chosen back end encodes on the processor.
    bool full_range = false;
    bool ten_bit = false;

    float current_bitrate = 0; // Mbit/s: what to produce now.
};

// Takes the settings of `stream`, and leaves what encode_init sets. `set_current` starts at the lowest bit rate.
void encoder_params_fill(EncoderParams &params, const MorvekHostConfig &config, size_t stream, bool set_current);

// For the back ends: the rate-control buffer in bits, and `current_bitrate` in bit/s.
uint32_t encoder_vbv_bits(const EncoderParams &params);
uint32_t encoder_current_bps(const EncoderParams &params);

// The initial fullness of the rate-control buffer, on a scale that ends at `full`.
uint32_t encoder_vbv_initial(const EncoderParams &params, uint32_t full);

struct EncoderOps {
    // Frees the state and clears the pointer; also follows a failed init, and does nothing for a null state.
    void (*destroy)(void **state);
    // `device` outlives the state. `frame` describes the captured frame; `kind` is what encode will be given.
    int32_t (*init)(void **state, ID3D11Device *device, const CaptureDesc &frame, TextureKind kind,
                    EncoderParams &params);
    void (*update_bitrate)(void *state, const EncoderParams &params);
    void (*release_output)(void *state);
    // `output` is empty going in, and stays so after a failure, for which release_output is not called. A frame that
    // the back end could not take in, and so never began to encode, fails with MORVEK_ERR_ENCODER_INPUT.
    int32_t (*encode)(void *state, ID3D11Texture2D *texture, std::span<const uint8_t> &output);
    // Makes the next encode give a key frame. False when the back end cannot, and then only a new encoder will.
    bool (*request_key_frame)(void *state);
    bool (*is_hardware)();
};

// In order of preference. The last is the software encoder, which has none of the optional features.
extern const std::span<const EncoderOps *const> encoder_table;

// Destroys its back end when it goes out of scope.
struct Encoder {
    Encoder() = default;
    Encoder(const Encoder &) = delete;
    Encoder &operator=(const Encoder &) = delete;
    ~Encoder();

    void *state = nullptr;
    TextureKind kind = TextureKind::Captured; // What to ask capture_get_texture for.
    const EncoderOps *ops = nullptr;          // Null until encode_init succeeds.
};

// What has been given up so far; a new one for each run of a stream.
struct EncoderSelection {
    uint32_t allowed = ~0u; // The decoder capability flags that may still be asked for.
    bool reduced = false;   // The last fallback lowered the frame rate or the display mode.
    size_t row = 0;         // The row of the table whose encoder started last.
    size_t first_row = 0;   // Where the selection begins: a row before it lost frames, or the one that did.
};

// What the video thread has to do before it starts the capture again.
struct EncoderFallback {
    bool lower_fps = false;       // Store ENCODER_FALLBACK_FPS, already in the parameters, in the stream's settings.
    bool lower_display = false;   // Change the output to the fallback size and rate.
    bool output_unusable = false; // Choose another output.
};

// Replaces `encoder` with the first back end that accepts the stream. `features` are the capability flags that all of
// the stream's guests have. MORVEK_ERR_ENCODER_NONE calls for encode_fallback and another try; other failures are
// final.
int32_t encode_init(Encoder &encoder, EncoderSelection &selection, uint32_t features, ID3D11Device *device,
                    const CaptureDesc &frame, EncoderParams &params,
                    std::span<const EncoderOps *const> table = encoder_table);

// Gives up one of 10-bit, 4:4:4, full range and H.265, in that order, and a frame rate or display that is too large.
EncoderFallback encode_fallback(EncoderSelection &selection, uint32_t features, const DisplayOutput &output,
                                EncoderParams &params);

// For a display that could not be changed as `fallback` called for: the step counts only for what else it lowered.
void encode_fallback_display_kept(EncoderSelection &selection, EncoderFallback &fallback);

// On success `output`, which may be empty, is valid until encoder_release_output, and that call must follow.
int32_t encoder_encode(Encoder &encoder, ID3D11Texture2D *texture, std::span<const uint8_t> &output);
void encoder_release_output(Encoder &encoder);

// Makes the next frame a key frame, after one was lost. False when that takes a new encoder.
bool encoder_request_key_frame(Encoder &encoder);

// For a back end that keeps losing frames: the selections that follow begin with the row after the one that started
// last. False when there is none.
bool encode_give_up_back_end(EncoderSelection &selection, const EncoderParams &params,
                             std::span<const EncoderOps *const> table = encoder_table);

// Makes `mbps` the current bit rate, unless it is within 0.01 Mbit/s of it.
void encoder_set_bitrate(Encoder &encoder, EncoderParams &params, float mbps);

void encoder_destroy(Encoder &encoder);
