// What the settings page and the overlay's menu both offer for a video stream.
#pragma once

#include <cstdint>

// One entry of a list to choose from. It stands for its value, or for its text where the setting is a text.
struct SettingChoice {
    char label[64];
    uint32_t value = 0;
    char text[256] = "";
};

constexpr uint32_t pack_resolution(uint32_t width, uint32_t height)
{
    return width << 16 | (height & 0xFFFF);
}

constexpr int32_t resolution_width(uint32_t packed)
{
    return static_cast<int32_t>(packed >> 16);
}

constexpr int32_t resolution_height(uint32_t packed)
{
    return static_cast<int32_t>(packed & 0xFFFF);
}

inline constexpr SettingChoice RESOLUTION_CHOICES[] = {
    {"Use Client Resolution", pack_resolution(0, 0)},   {"Keep Host Resolution", pack_resolution(65535, 65535)},
    {"3840x2160 (16:9)", pack_resolution(3840, 2160)},  {"3840x1600 (21:9)", pack_resolution(3840, 1600)},
    {"3440x1440 (21:9)", pack_resolution(3440, 1440)},  {"2560x1600 (16:10)", pack_resolution(2560, 1600)},
    {"2560x1440 (16:9)", pack_resolution(2560, 1440)},  {"2560x1080 (21:9)", pack_resolution(2560, 1080)},
    {"1920x1200 (16:10)", pack_resolution(1920, 1200)}, {"1920x1080 (16:9)", pack_resolution(1920, 1080)},
    {"1680x1050 (16:10)", pack_resolution(1680, 1050)}, {"1600x1200 (4:3)", pack_resolution(1600, 1200)},
    {"1366x768 (16:9)", pack_resolution(1366, 768)},    {"1280x1024 (5:4)", pack_resolution(1280, 1024)},
    {"1280x800 (16:10)", pack_resolution(1280, 800)},   {"1280x720 (16:9)", pack_resolution(1280, 720)},
    {"1024x768 (4:3)", pack_resolution(1024, 768)},
};

inline constexpr SettingChoice BANDWIDTH_CHOICES[] = {
    {"3 Mbps", 3},   {"5 Mbps", 5},   {"7 Mbps", 7},   {"10 Mbps", 10}, {"15 Mbps", 15}, {"20 Mbps", 20},
    {"25 Mbps", 25}, {"30 Mbps", 30}, {"35 Mbps", 35}, {"40 Mbps", 40}, {"45 Mbps", 45}, {"50 Mbps", 50},
};
