// The headers in front of every message on the video and audio channels. Unlike the control channel's, they are
// little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

constexpr size_t VIDEO_HEADER_SIZE = 10;
constexpr size_t VIDEO_FRAME_MAX = 2 * 1024 * 1024;
constexpr size_t VIDEO_MESSAGE_MAX = VIDEO_HEADER_SIZE + VIDEO_FRAME_MAX;

constexpr size_t AUDIO_HEADER_SIZE = 15;
constexpr uint32_t AUDIO_SAMPLE_RATE = 48000;
constexpr uint8_t AUDIO_CHANNELS = 2; // From host to client; the microphone has one.

// A guest may send any other value, which counts as Raw.
enum class MediaContainer : uint32_t {
    Raw = 0,
    Mp4 = 2,
};

struct VideoHeader {
    uint32_t generation = 0; // of the encoder that made the frame
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t rotation = 0; // the capture's code, 0 to 7
    bool ten_bit = false;
};

struct VideoPacket {
    VideoHeader header;
    std::span<const uint8_t> data;
};

enum class AudioCodec : uint8_t {
    Opus = 1,
    Pcm = 2,
};

struct AudioHeader {
    uint32_t frames = 0;
    AudioCodec codec = AudioCodec::Opus;
};

struct AudioPacket {
    AudioHeader header;
    std::span<const uint8_t> data;
};

std::array<uint8_t, VIDEO_HEADER_SIZE> video_header_write(const VideoHeader &header);
std::array<uint8_t, AUDIO_HEADER_SIZE> audio_header_write(const AudioHeader &header);

// Nothing for a message shorter than its header. The data points into the message.
std::optional<VideoPacket> video_packet_parse(std::span<const uint8_t> message);
std::optional<AudioPacket> audio_packet_parse(std::span<const uint8_t> message);
