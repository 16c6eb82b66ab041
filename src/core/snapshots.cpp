#include "core/snapshots.h"

#include "core/config_store.h"

#include <bit>
#include <cstring>
#include <span>

namespace {

struct ReadField {
    void operator()(int32_t &field, IntKey key, uint8_t stream = 0) const
    {
        field = config_get_int(ConfigLayer::Effective, key, stream);
    }

    void operator()(bool &field, BoolKey key, uint8_t stream = 0) const
    {
        field = config_get_bool(ConfigLayer::Effective, key, stream);
    }

    void operator()(std::span<char> field, StringKey key, uint8_t stream = 0) const
    {
        copy_text(field.data(), field.size(), config_get_string(ConfigLayer::Effective, key, stream));
    }
};

struct WriteField {
    void operator()(int32_t &field, IntKey key, uint8_t stream = 0) const
    {
        config_set_int(ConfigLayer::User, key, stream, field);
    }

    void operator()(bool &field, BoolKey key, uint8_t stream = 0) const
    {
        config_set_bool(ConfigLayer::User, key, stream, field);
    }

    void operator()(std::span<char> field, StringKey key, uint8_t stream = 0) const
    {
        config_set_string(ConfigLayer::User, key, stream, {field.data(), strnlen(field.data(), field.size())});
    }
};

void visit_fields(wscfg &config, auto visit)
{
    visit(config.host_name, "host_name");
    visit(config.ws_desc, "ws_desc");
    visit(config.ws_gameID, "ws_gameID");
    visit(config.ws_secret, "ws_secret");
    visit(config.ws_public, "ws_public");
}

void visit_fields(MorvekConfig &config, auto visit)
{
    visit(config.cg_level, "network_cg_level");
    visit(config.stun_address, "app_stun_address");
    visit(config.client_stun_address, "app_client_stun_address");
    visit(config.force_relay, "app_force_relay");
    visit(config.raw_audio, "network_raw_audio");
}

void visit_fields(MorvekClientConfig &config, auto visit)
{
    for (uint8_t stream = 0; stream < CONFIG_STREAMS; stream++) {
        auto &video = config.video[stream];
        visit(video.decoder_index, "client_decoder_index", stream);
        visit(video.resolution_x, "client_resolution_x", stream);
        visit(video.resolution_y, "client_resolution_y", stream);
        visit(video.decoder_h265, "client_decoder_h265", stream);
        visit(video.decoder_444, "client_decoder_444", stream);
        visit(video.decoder_10bit, "client_decoder_10bit", stream);
    }
    visit(config.video_container, "network_video_container");
    visit(config.protocol, "network_protocol");
    visit(config.audio_poll_rate, "client_audio_poll_rate");
    visit(config.png_cursor, "client_png_cursor");
    visit(config.mic_passthrough, "client_mic_passthrough");
    visit(config.mic_id, "client_mic_id");
}

void visit_fields(MorvekHostConfig &config, auto visit)
{
    for (uint8_t stream = 0; stream < CONFIG_STREAMS; stream++) {
        auto &video = config.video[stream];
        visit(video.resolution_x, "server_resolution_x", stream);
        visit(video.resolution_y, "server_resolution_y", stream);
        visit(video.fps, "encoder_fps", stream);
        visit(video.bitrate, "encoder_bitrate", stream);
        visit(video.output, "host_output", stream);
        visit(video.full_fps, "host_full_fps", stream);
    }
    visit(config.gamepad_mode, "host_gamepad_mode");
    visit(config.gamepad_type, "host_gamepad_type");
    visit(config.encoder_min_qp, "encoder_min_qp");
    visit(config.cg_level, "network_cg_level");
    visit(config.audio_cancel, "host_audio_cancel");
    visit(config.virtual_tablet, "host_virtual_tablet");
    visit(config.virtual_microphone, "host_virtual_microphone");
    visit(config.max_clients, "server_max_clients");
    visit(config.capture_timeout, "host_capture_timeout");
    visit(config.vbv_max, "encoder_vbv_max");
    visit(config.vbv_initial, "encoder_vbv_initial");
    visit(config.vbv_multi, "encoder_vbv_multi");
    visit(config.encoder_max_qp, "encoder_max_qp");
    visit(config.encoder_min_bitrate, "host_encoder_min_bitrate");
    visit(config.idr_interval, "encoder_idr_interval");
    visit(config.slices, "encoder_slices");
    visit(config.audio_poll_rate, "host_audio_poll_rate");
    visit(config.audio_bitrate, "host_audio_bitrate");
    visit(config.virtual_monitors, "host_virtual_monitors");
    visit(config.exclusive_timeout, "host_exclusive_timeout");
    visit(config.audio_id, "host_audio_id");
    visit(config.echo_app_selection, "echo_app_selection");
    visit(config.admin_mute, "server_admin_mute");
    visit(config.exclusive_input, "host_exclusive_input");
    visit(config.prevent_sleep, "host_prevent_sleep");
    visit(config.require_whitelist, "host_require_whitelist");
    visit(config.privacy_mode, "host_privacy_mode");
    visit(config.lock_desktop, "host_lock_desktop");
    visit(config.aspect_16x10, "host_aspect_16x10");
    visit(config.frame_flip, "host_frame_flip");
    visit(config.software_encode, "host_software_encode");
    visit(config.virtual_monitor_fallback, "host_virtual_monitor_fallback");
}

ConfigStore *store_for(const char *record_name)
{
    ConfigStore *store = config_store();
    if (!store)
        TSQ_Log(CONFIG_LOG_TAG, "Attempted to access the config in a bad state (%s)", record_name);
    return store;
}

template <typename Record>
Record take_snapshot(const char *record_name)
{
    // Zeros rather than the defaults, which would linger behind shorter texts and make equal records differ.
    auto record = std::bit_cast<Record>(std::array<uint8_t, sizeof(Record)>{});
    if (ConfigStore *store = store_for(record_name)) {
        std::shared_lock guard{store->lock};
        visit_fields(record, ReadField{});
    }
    return record;
}

} // namespace

wscfg config_get_wscfg()
{
    return take_snapshot<wscfg>("wscfg");
}

MorvekConfig config_get_network()
{
    return take_snapshot<MorvekConfig>("MorvekConfig");
}

MorvekClientConfig config_get_client_config()
{
    return take_snapshot<MorvekClientConfig>("MorvekClientConfig");
}

MorvekHostConfig config_get_host_config()
{
    auto config = take_snapshot<MorvekHostConfig>("MorvekHostConfig");
    if (config.privacy_mode && config.virtual_monitors == 0)
        config.virtual_monitors = 1;
    return config;
}

bool config_set_host_config(const MorvekHostConfig &config)
{
    ConfigStore *store = store_for("MorvekHostConfig");
    if (!store)
        return false;
    MorvekHostConfig fields = config;
    std::lock_guard guard{store->lock};
    visit_fields(fields, WriteField{});
    return true;
}
