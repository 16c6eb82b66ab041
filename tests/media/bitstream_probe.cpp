// bitstream_probe describe STREAM          what the readers find in an elementary stream: its format, then its units
//                                          as CODEC:TYPE, found with its own codec and then with either
// bitstream_probe video OUT W H UNIT...    the access units, one in each file, as fragmented MP4
// bitstream_probe audio OUT PCM            stereo PCM as Opus in fragmented MP4

#include "core/status.h"
#include "media/audio_coder.h"
#include "media/h26x.h"
#include "media/mp4.h"
#include "tesqua/bytes.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> load(const char *path)
{
    std::ifstream file{path, std::ios::binary};
    return {std::istreambuf_iterator<char>{file}, {}};
}

const char *name_of(NalCodec codec)
{
    return codec == NalCodec::H265 ? "hevc" : "h264";
}

void list_units(Bytes stream, NalCodec codec)
{
    for (NalInfo nal{.codec = codec}; h26x_next_nal(stream, nal) == MORVEK_OK; nal = {.codec = codec}) {
        printf("%s:%u ", name_of(nal.codec), nal.type);
        stream = stream.subspan(nal.offset + nal.length);
    }
    printf("\n");
}

int describe(Bytes stream)
{
    NalInfo vps, sps, pps;
    if (h26x_extradata(stream, vps, sps, pps) != MORVEK_OK)
        return 1;

    uint32_t chroma = CHROMA_FORMAT_420, depth_minus8 = 0;
    h26x_stream_props(stream, chroma, depth_minus8);
    printf("%s %u %u\n", name_of(sps.codec), chroma, depth_minus8 + 8);

    list_units(stream, sps.codec);
    list_units(stream, NalCodec::Any);
    return 0;
}

int write_video(std::ofstream out, int width, int height, std::span<char *> units)
{
    Mp4VideoWriter writer;
    double now_ms = 0;
    for (const char *unit : units) {
        Bytes boxes;
        if (mp4_write_video(writer, load(unit), width, height, now_ms += 17, boxes) != MORVEK_OK)
            return 1;
        out << text_of(boxes);
    }
    return 0;
}

int write_audio(std::ofstream out, Bytes recording)
{
    constexpr uint32_t FRAMES = 240;

    AudioCoder coder;
    Mp4AudioWriter writer;
    double now_ms = 0;
    audio_encode_init(coder, 2, AudioContent::Music, 128000);

    for (int16_t pcm[2 * FRAMES]; recording.size() >= sizeof pcm; recording = recording.subspan(sizeof pcm)) {
        memcpy(pcm, recording.data(), sizeof pcm);
        uint8_t packet[1500];
        size_t size = 0;
        Bytes boxes;
        now_ms += 5;
        if (audio_encode(coder, false, pcm, packet, size) ||
            mp4_write_audio(writer, {packet, size}, FRAMES, now_ms, boxes))
            return 1;
        out << text_of(boxes);
    }
    return 0;
}

} // namespace

int main(int count, char **words)
{
    const std::string command = words[1];
    if (command == "describe")
        return describe(load(words[2]));

    std::ofstream out{words[2], std::ios::binary};
    if (command == "video")
        return write_video(std::move(out), atoi(words[3]), atoi(words[4]), {words + 5, words + count});
    return write_audio(std::move(out), load(words[3]));
}
