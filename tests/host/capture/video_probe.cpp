// Drives the real capture and encoder from standard input. Every command is answered with "= " and numbers.
//     start OUTPUT TEN_BIT    status
//     pace                    status, new frame, rotation, pointer updated, flags, size, width, height, hot spot
//     frame                   paces until a frame or a failure: status, then width, height and format
//     cursor FILE             x, y; writes the cursor buffer
//     full_fps ON
//     encoder FEATURES        status, software
//     encode FILE             status, size; appends the access unit
//     key                     whether the encoder makes the next frame a key frame
//     row INDEX               status; an encoder from that row of the table alone
//     close                   destroys the encoder
//     bitrate MBPS
//     tune MIN_QP IDR SLICES  for the next encoder
//     texture                 the address of the captured texture, the reference count of its device
//     set VARIABLE VALUE      in the environment, for a stand-in to read; "-" removes it
//     console ON_CONNECT
//     stop

#include "core/snapshots.h"
#include "core/status.h"
#include "host/capture/capture.h"
#include "host/capture/console_session.h"
#include "host/encode/encoder.h"
#include "tesqua/bytes.h"

#include <d3d11.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <vector>

namespace {

using Answer = std::vector<int64_t>;

template <typename T>
T argument()
{
    T value{};
    std::cin >> value;
    return value;
}

struct Probe {
    CaptureDevice capture;
    std::vector<uint8_t> cursor_buffer = std::vector<uint8_t>(CAPTURE_CURSOR_BUFFER_SIZE);
    CaptureFrameInfo info;
    MorvekHostConfig config;
    EncoderParams params;
    Encoder encoder;

    int32_t turn() { return capture_pace(capture, 30, 60, cursor_buffer, info); }

    Answer start()
    {
        encoder_destroy(encoder);
        const auto index = argument<uint32_t>();
        const std::vector<DisplayOutput> outputs = display_adapter_get_all();
        const DisplayOutput output = index < outputs.size() ? outputs[index] : DisplayOutput{.output_index = index};
        return {capture_start(capture, argument<bool>(), output)};
    }

    Answer pace()
    {
        const int32_t status = turn();
        return {status,           info.new_frame,    info.rotation,      info.pointer_updated, info.cursor_flags,
                info.cursor_size, info.cursor_width, info.cursor_height, info.hotspot_x,       info.hotspot_y};
    }

    Answer frame()
    {
        do {
            if (const int32_t status = turn())
                return {status};
        } while (!info.new_frame);

        const CaptureDesc desc = capture_get_desc(capture);
        return {MORVEK_OK, desc.width, desc.height, desc.format};
    }

    Answer cursor()
    {
        std::ofstream{argument<std::string>(), std::ios::binary} << text_of(cursor_buffer);
        const CaptureCursor where = capture_cursor(capture).value();
        return {where.x, where.y};
    }

    Answer full_fps()
    {
        capture_set_full_fps(capture, argument<bool>());
        return {};
    }

    Answer make_encoder()
    {
        EncoderSelection selection;
        encoder_params_fill(params, config, 0, true);
        const int32_t status = encode_init(encoder, selection, argument<uint32_t>(), capture_get_device(capture),
                                           capture_get_desc(capture), params);
        return {status, params.software};
    }

    Answer encode()
    {
        std::ofstream file{argument<std::string>(), std::ios::binary | std::ios::app};
        ID3D11Texture2D *texture = nullptr;
        Bytes unit;
        if (const int32_t status = capture_get_texture(capture, encoder.kind, texture))
            return {status, 0};
        if (const int32_t status = encoder_encode(encoder, texture, unit))
            return {status, std::ssize(unit)};

        file << text_of(unit);
        encoder_release_output(encoder);
        return {MORVEK_OK, std::ssize(unit)};
    }

    Answer key() { return {encoder_request_key_frame(encoder)}; }

    Answer row()
    {
        encoder_destroy(encoder);
        encoder_params_fill(params, config, 0, true);
        encoder.ops = encoder_table[argument<size_t>()];
        return {encoder.ops->init(&encoder.state, capture_get_device(capture), capture_get_desc(capture),
                                  TextureKind::Captured, params)};
    }

    Answer close()
    {
        encoder_destroy(encoder);
        return {};
    }

    Answer bitrate()
    {
        encoder_set_bitrate(encoder, params, argument<float>());
        return {};
    }

    Answer tune()
    {
        std::cin >> config.encoder_min_qp >> config.idr_interval >> config.slices;
        return {};
    }

    Answer texture()
    {
        ID3D11Texture2D *captured = nullptr;
        capture_get_texture(capture, TextureKind::Captured, captured);
        capture_get_device(capture)->AddRef();
        return {reinterpret_cast<intptr_t>(captured), capture_get_device(capture)->Release()};
    }

    Answer set()
    {
        const auto name = argument<std::string>();
        const auto value = argument<std::string>();
        SetEnvironmentVariableA(name.c_str(), value == "-" ? nullptr : value.c_str());
        return {};
    }

    Answer console()
    {
        console_session_reconnect(argument<bool>());
        return {};
    }

    Answer stop()
    {
        encoder_destroy(encoder);
        capture_stop(capture);
        return {};
    }
};

} // namespace

int main()
{
    const std::map<std::string, Answer (Probe::*)()> commands{
        {"start", &Probe::start},     {"pace", &Probe::pace},         {"frame", &Probe::frame},
        {"cursor", &Probe::cursor},   {"full_fps", &Probe::full_fps}, {"encoder", &Probe::make_encoder},
        {"encode", &Probe::encode},   {"console", &Probe::console},   {"stop", &Probe::stop},
        {"row", &Probe::row},         {"bitrate", &Probe::bitrate},   {"tune", &Probe::tune},
        {"texture", &Probe::texture}, {"set", &Probe::set},           {"close", &Probe::close},
        {"key", &Probe::key},
    };

    Probe probe;
    for (std::string command; std::cin >> command;) {
        std::string line = "=";
        for (int64_t number : std::invoke(commands.at(command), probe))
            line += " " + std::to_string(number);
        std::cout << line + "\n" << std::flush;
    }
}
