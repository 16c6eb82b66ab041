// decoder_probe VENDOR           drives one row of the decoder table
// decoder_probe stream PREFERRED  decodes as a stream's thread does, with the row it prefers
// from standard input. Every command is answered with "= " and numbers.
//     caps                 H.264: supported, width, height; H.265: the same, 4:4:4, 10 bits
//     init FILE            status; FILE is an access unit
//     decode FILE OUTPUT   status, then the frame's header; writes the planes
//     set VARIABLE VALUE   in the environment, for a stand-in to read; "-" removes it
// A stream has only "decode", and "prepare ROW", which answers whether the row made anything ready.

#include "client/decode/backend.h"
#include "client/decode/decoder.h"
#include "core/status.h"
#include "tesqua/win32.h"

#include <fstream>
#include <iostream>
#include <memory>
#include <vector>

namespace {

using Answer = std::vector<int64_t>;

std::string word()
{
    std::string text;
    std::cin >> text;
    return text;
}

std::vector<uint8_t> read_unit()
{
    std::ifstream file{word(), std::ios::binary};
    return {std::istreambuf_iterator<char>{file}, {}};
}

struct Probe {
    const DecoderFuncs &row;
    void *state = nullptr;
    std::unique_ptr<DecodedFrame> frame{new DecodedFrame};

    // In place of the row.
    std::unique_ptr<VideoDecoder> stream;
    uint32_t preferred = DECODER_COUNT;

    ~Probe() { close(); }

    void close()
    {
        if (state)
            row.destroy(std::exchange(state, nullptr));
    }

    int32_t decode_unit(Bytes unit)
    {
        if (stream)
            return decode_frame(*stream, {.data = unit}, preferred, *frame);
        return row.decode(state, unit, *frame);
    }

    Answer caps()
    {
        DecoderCaps h264;
        DecoderCaps h265;
        row.caps(h264, h265);
        return {h264.supported, h264.max_width,  h264.max_height, h265.supported,
                h265.max_width, h265.max_height, h265.yuv444,     h265.ten_bit};
    }

    Answer init()
    {
        close();
        const std::vector<uint8_t> unit = read_unit();
        NalInfo nal;
        h26x_next_nal(unit, nal);
        return {row.init(&state, {.data = unit}, nal.codec)};
    }

    Answer decode()
    {
        const int32_t status = decode_unit(read_unit());
        std::ofstream output{word(), std::ios::binary};
        if (status != MORVEK_OK)
            return {status};

        const FrameHeader &header = frame->header;
        output << text_of(Bytes{frame->planes, header.plane_bytes});
        return {status,
                static_cast<int>(header.format),
                static_cast<int>(header.chroma),
                header.width,
                header.height,
                header.pitch,
                header.rows,
                header.full_range,
                header.ten_bit};
    }

    Answer prepare()
    {
        decoder_prepare(*stream, static_cast<uint32_t>(std::stoul(word())));
        return {stream->ready != nullptr};
    }

    Answer set()
    {
        const std::string name = word();
        const std::string value = word();
        SetEnvironmentVariableA(name.c_str(), value == "-" ? nullptr : value.c_str());
        return {};
    }
};

} // namespace

int main(int, char **arguments)
{
    const std::string vendor = arguments[1];
    Probe probe{vendor == "intel" ? INTEL_DECODER : vendor == "nvidia" ? NVIDIA_DECODER : AMD_DECODER};
    if (vendor == "stream") {
        probe.stream = std::make_unique<VideoDecoder>();
        probe.preferred = static_cast<uint32_t>(atoi(arguments[2]));
    }
    for (std::string command; std::cin >> command;) {
        const Answer answer = command == "caps"      ? probe.caps()
                              : command == "init"    ? probe.init()
                              : command == "decode"  ? probe.decode()
                              : command == "prepare" ? probe.prepare()
                                                     : probe.set();
        std::string line = "=";
        for (int64_t number : answer)
            line += " " + std::to_string(number);
        std::cout << line + "\n" << std::flush;
    }
}
