// Groups of settings as plain records, so that running sessions never read the store key by key. A default-constructed
// record holds the built-in defaults. Any thread may take a snapshot; it does not follow later changes.
#pragma once

#include "core/settings.h"

#include <cstdint>

// The value of "host_gamepad_mode" that puts guests' gamepads on the virtual USB adapter.
constexpr int32_t GAMEPAD_MODE_VUSB = 2;

// What this computer publishes about itself when it hosts.
struct wscfg {
    char host_name[256] = "";
    char ws_desc[512] = "";
    char ws_gameID[72] = "";
    char ws_secret[32] = "";
    bool ws_public = false;

    bool operator==(const wscfg &) const = default;
};

// The network settings of an SDK instance.
struct MorvekConfig {
    int32_t cg_level = 1;
    char stun_address[256] = MORVEK_STUN_HOST; // For the host half.
    char client_stun_address[256] = MORVEK_STUN_HOST;
    int32_t force_relay = 0;
    bool raw_audio = false;

    bool operator==(const MorvekConfig &) const = default;
};

struct MorvekClientVideoConfig {
    int32_t decoder_index = 1;
    int32_t resolution_x = 0;
    int32_t resolution_y = 0;
    bool decoder_h265 = false;
    bool decoder_444 = false;
    bool decoder_10bit = false;

    bool operator==(const MorvekClientVideoConfig &) const = default;
};

// The settings of one outgoing connection.
struct MorvekClientConfig {
    MorvekClientVideoConfig video[CONFIG_STREAMS];
    int32_t video_container = 0;
    int32_t protocol = 1;         // 1 QDP, 2 SCTP.
    int32_t audio_poll_rate = 10; // Milliseconds.
    bool png_cursor = false;
    bool mic_passthrough = false;
    char mic_id[128] = "";

    bool operator==(const MorvekClientConfig &) const = default;
};

struct MorvekHostVideoConfig {
    int32_t resolution_x = 0;
    int32_t resolution_y = 0;
    int32_t fps = 0;
    int32_t bitrate = 10; // Mbit/s.
    char output[128] = "none";
    bool full_fps = false;

    bool operator==(const MorvekHostVideoConfig &) const = default;
};

// The frame rate that a stream is to have, where its setting leaves that open.
constexpr int32_t DEFAULT_FPS = 60;

// The settings of a hosting session.
struct MorvekHostConfig {
    MorvekHostVideoConfig video[CONFIG_STREAMS];
    int32_t gamepad_mode = GAMEPAD_MODE_VUSB;
    int32_t gamepad_type = 1;
    int32_t encoder_min_qp = 5;
    int32_t cg_level = 1;
    int32_t audio_cancel = 2;
    int32_t virtual_tablet = 0;
    int32_t virtual_microphone = 0;
    int32_t max_clients = 20;
    int32_t capture_timeout = 60;
    int32_t vbv_max = 768;
    int32_t vbv_initial = 100;
    int32_t vbv_multi = 31;
    int32_t encoder_max_qp = 51;
    int32_t encoder_min_bitrate = 2;
    int32_t idr_interval = 0;
    int32_t slices = 1;
    int32_t audio_poll_rate = 10;
    int32_t audio_bitrate = 128; // kbit/s.
    int32_t virtual_monitors = 0;
    int32_t exclusive_timeout = 1000;
    char audio_id[128] = "";
    char echo_app_selection[256] = "discord.exe";
    bool admin_mute = true;
    bool exclusive_input = false;
    bool prevent_sleep = false;
    bool require_whitelist = false;
    bool privacy_mode = false;
    bool lock_desktop = false;
    bool aspect_16x10 = false;
    bool frame_flip = false;
    bool software_encode = false;
    bool virtual_monitor_fallback = false;

    bool operator==(const MorvekHostConfig &) const = default;
};

// The effective values, each record from one state of the store. All zero while there is no store.
wscfg config_get_wscfg();
MorvekConfig config_get_network();
MorvekClientConfig config_get_client_config();

// Privacy mode needs a virtual monitor, so with it a count of 0 is read as 1.
MorvekHostConfig config_get_host_config();

// Writes every field to the user's layer in one step; a field that its setter refuses keeps its old value. False only
// when there is no store. The caller saves config.json.
bool config_set_host_config(const MorvekHostConfig &config);
