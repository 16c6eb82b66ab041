#include "host/config_json.h"

#include "tesqua/json.h"

#include <algorithm>

namespace {

constexpr int32_t FPS_WHEN_ABSENT = 60;

Json stream_to_json(const MorvekHostVideoConfig &video, int32_t host_os)
{
    Json json{TSQ_JSONObjectCreate()};
    json_set_string(json, "output", video.output);
    json_set_int(json, "encoderMaxBitrate", video.bitrate);
    json_set_int(json, "encoderFPS", video.fps);
    json_set_int(json, "resolutionX", video.resolution_x);
    json_set_int(json, "resolutionY", video.resolution_y);
    json_set_bool(json, "fullFPS", video.full_fps);
    json_set_int(json, "hostOS", host_os);
    return json;
}

std::optional<MorvekHostVideoConfig> stream_from_json(const TSQ_JSON *json)
{
    MorvekHostVideoConfig video{.output = ""};
    auto bitrate = json_int(json, "encoderMaxBitrate");
    auto width = json_int(json, "resolutionX");
    auto height = json_int(json, "resolutionY");
    auto full_fps = json_bool(json, "fullFPS");
    if (!json_copy_string(json, "output", video.output) || !bitrate || !width || !height || !full_fps)
        return std::nullopt;

    video.resolution_x = *width;
    video.resolution_y = *height;
    video.fps = json_int(json, "encoderFPS").value_or(FPS_WHEN_ABSENT);
    video.bitrate = *bitrate;
    video.full_fps = *full_fps;
    return video;
}

} // namespace

std::string host_config_to_json(const MorvekHostConfig &config, int32_t host_os)
{
    Json json{TSQ_JSONObjectCreate()};
    json_set_int(json, "virtualTablet", config.virtual_tablet);
    json_set_int(json, "virtualMicrophone", config.virtual_microphone);

    TSQ_JSON *streams = json_set_array(json, "video", CONFIG_STREAMS);
    for (uint32_t i = 0; i < CONFIG_STREAMS; i++)
        TSQ_JSONArraySetItem(streams, i, stream_to_json(config.video[i], host_os).release());
    return json_text(json);
}

MorvekHostConfig host_config_from_json(const char *text, const MorvekHostConfig &defaults, int32_t *host_os)
{
    Json json = json_parse(text);
    const TSQ_JSON *streams = TSQ_JSONObjectGetItem(json, "video");
    if (!streams)
        return defaults;

    MorvekHostConfig config = defaults;
    config.virtual_tablet = json_int(json, "virtualTablet").value_or(0);
    config.virtual_microphone = json_int(json, "virtualMicrophone").value_or(0);

    for (uint32_t i = 0; i < std::min<uint32_t>(TSQ_JSONArrayGetLength(streams), CONFIG_STREAMS); i++) {
        const TSQ_JSON *stream = TSQ_JSONArrayGetItem(streams, i);
        std::optional<MorvekHostVideoConfig> video = stream_from_json(stream);
        if (!video)
            return defaults;

        config.video[i] = *video;
        if (host_os)
            *host_os = json_int(stream, "hostOS").value_or(HOST_OS_NONE);
    }
    return config;
}
