#include "transport/media_packet.h"

#include "tesqua/bytes.h"

namespace {

constexpr uint8_t VIDEO_FORMAT = 1;
constexpr uint8_t VIDEO_ROTATION_MASK = 0x07;
constexpr uint8_t VIDEO_TEN_BIT = 0x08;

constexpr uint8_t AUDIO_SAMPLE_BYTES = 2;

} // namespace

std::array<uint8_t, VIDEO_HEADER_SIZE> video_header_write(const VideoHeader &header)
{
    std::array<uint8_t, VIDEO_HEADER_SIZE> bytes;
    ByteWriter out{bytes};
    out.u32le(header.generation);
    out.u16le(header.width);
    out.u16le(header.height);
    out.u8(VIDEO_FORMAT);
    out.u8((header.rotation & VIDEO_ROTATION_MASK) | (header.ten_bit ? VIDEO_TEN_BIT : 0));
    return bytes;
}

std::optional<VideoPacket> video_packet_parse(Bytes message)
{
    ByteReader in{message};
    VideoPacket packet;
    packet.header.generation = in.u32le();
    packet.header.width = in.u16le();
    packet.header.height = in.u16le();
    in.skip(sizeof VIDEO_FORMAT);
    const uint8_t flags = in.u8();
    packet.header.rotation = flags & VIDEO_ROTATION_MASK;
    packet.header.ten_bit = flags & VIDEO_TEN_BIT;
    packet.data = in.rest();
    return in.ok() ? std::optional{packet} : std::nullopt;
}

std::array<uint8_t, AUDIO_HEADER_SIZE> audio_header_write(const AudioHeader &header)
{
    std::array<uint8_t, AUDIO_HEADER_SIZE> bytes;
    ByteWriter out{bytes};
    out.u32le(0);
    out.u32le(header.frames);
    out.u32le(AUDIO_SAMPLE_RATE);
    out.u8(static_cast<uint8_t>(header.codec));
    out.u8(AUDIO_SAMPLE_BYTES);
    out.u8(AUDIO_CHANNELS);
    return bytes;
}

std::optional<AudioPacket> audio_packet_parse(Bytes message)
{
    ByteReader in{message};
    AudioPacket packet;
    in.skip(sizeof(uint32_t));
    packet.header.frames = in.u32le();
    in.skip(sizeof AUDIO_SAMPLE_RATE);
    packet.header.codec = AudioCodec{in.u8()} == AudioCodec::Pcm ? AudioCodec::Pcm : AudioCodec::Opus;
    in.skip(sizeof AUDIO_SAMPLE_BYTES + sizeof AUDIO_CHANNELS);
    packet.data = in.rest();
    return in.ok() ? std::optional{packet} : std::nullopt;
}
