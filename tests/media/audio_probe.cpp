// audio_probe endpoints MAX CAPTURE              lists the devices as "INDEX|NAME|ID"
// audio_probe KIND [DEVICE [MUTE [PROGRAM]]]     captures, and takes these lines on standard input:
//     record FILE    a quarter of a second, from now on
//     voice          whether voice activity was reported
//     stop
// audio_probe wait                               prints its process id and lives until standard input ends

#include "core/status.h"
#include "media/audio_capture.h"
#include "media/audio_endpoints.h"
#include "tesqua/time.h"
#include "tesqua/win32.h"

#include <fstream>
#include <iostream>
#include <vector>

namespace {

constexpr size_t FRAME_SAMPLES = 480;

int32_t record(AudioCapture &capture, size_t samples, std::ofstream out)
{
    int16_t pcm[FRAME_SAMPLES];
    while (audio_capture_poll(capture, pcm) == MORVEK_OK) {
    }

    for (size_t written = 0; written < samples;) {
        const int32_t status = audio_capture_poll(capture, pcm);
        if (status == MORVEK_WRN_NO_AUDIO) {
            TSQ_Sleep(1);
            continue;
        }
        if (status != MORVEK_OK)
            return status;
        out.write(reinterpret_cast<char *>(pcm), sizeof pcm);
        written += FRAME_SAMPLES;
    }
    return MORVEK_OK;
}

void serve(AudioCaptureKind kind, const AudioCaptureOptions &options)
{
    AudioCapture capture{kind};
    const auto answer = [](int32_t value) { std::cout << "= " + std::to_string(value) + "\n" << std::flush; };
    answer(audio_capture_start(capture, options));

    for (std::string command, path; std::cin >> command;) {
        if (command == "record" && std::cin >> path) {
            const int32_t status = record(capture, kind == AudioCaptureKind::Microphone ? 12000 : 24000,
                                          std::ofstream{path, std::ios::binary});
            answer(status);
        } else if (command == "voice") {
            answer(audio_capture_vad_poll(capture));
        } else if (command == "stop") {
            audio_capture_stop(capture);
            answer(0);
        }
    }
}

} // namespace

int main(int count, char **words)
{
    std::vector<std::string> arguments{words + 1, words + count};
    arguments.resize(4);

    WSADATA winsock;
    WSAStartup(MAKEWORD(2, 2), &winsock);

    if (arguments[0] == "wait") {
        std::cout << "process " << GetCurrentProcessId() << std::endl;
        std::cin.get();
    } else if (arguments[0] == "endpoints") {
        for (const AudioEndpointEntry &entry : audio_adapter_get_all(std::stoul(arguments[1]), arguments[2] == "1"))
            std::cout << entry.index << '|' << entry.name << '|' << entry.id << '\n';
    } else {
        serve(static_cast<AudioCaptureKind>(std::stoi(arguments[0])),
              {arguments[1], arguments[2] == "1", arguments[3]});
    }
}
