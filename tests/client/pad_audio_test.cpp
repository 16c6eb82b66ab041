#include "client/pad_audio.h"

#include "tesqua/text.h"
#include "tesqua/win32.h"

#include <gtest/gtest.h>
#include <mmdeviceapi.h>

#include <deque>
#include <vector>

namespace {

constexpr uint32_t PAD = 32;
constexpr uint8_t PCM[8 * 48]{};

// What the next searches answer, and how many there were.
std::deque<std::optional<std::string>> answers;
int searches;
TSQ_Controller pad_type;

const PadLookup FAKE = {
    [](TSQ_App *, uint32_t id) { return id == PAD ? pad_type : TSQ_CONTROLLER_GENERIC_HID; },
    [](TSQ_App *, uint32_t) { return "\\\\?\\hid#pad"; },
    [](const char *) {
        ++searches;
        std::optional<std::string> answer = answers.empty() ? std::nullopt : answers.front();
        if (!answers.empty())
            answers.pop_front();
        return answer;
    },
};

std::string default_speakers()
{
    const ComScope com{COINIT_APARTMENTTHREADED};
    ComPtr<IMMDeviceEnumerator> enumerator;
    ComPtr<IMMDevice> device;
    wchar_t *id = nullptr;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, COM_OUT(enumerator))) ||
        FAILED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, device.put())) || FAILED(device->GetId(&id)))
        return "";
    std::string text = narrow(id);
    CoTaskMemFree(id);
    return text;
}

// A speaker that Windows announces after the controller's first packet is still found, without a search per packet.
TEST(PadAudio, LooksForADualSensesSpeakerAgainAfterAPause)
{
    const std::string speakers_id = default_speakers();
    ASSERT_FALSE(speakers_id.empty());
    LARGE_INTEGER ticks_per_second;
    QueryPerformanceFrequency(&ticks_per_second);
    const TSQ_Time start = TSQ_GetTime();
    const double PACKETS_S[] = {0, 0.5, 1.1, 1.2, 2.5};

    const struct {
        const char *name;
        TSQ_Controller type;
        std::vector<std::optional<std::string>> answers;
        int searches;
        bool opened;
    } CASES[] = {
        {"there from the start", TSQ_CONTROLLER_DUALSENSE, {speakers_id}, 1, true},
        {"announced later", TSQ_CONTROLLER_DUALSENSE, {std::nullopt, speakers_id}, 2, true},
        {"never opens", TSQ_CONTROLLER_DUALSENSE, {"{0.0.0.00000000}.{no-such-endpoint}"}, 3, false},
        {"another controller", TSQ_CONTROLLER_DUALSHOCK4, {speakers_id}, 0, false},
    };
    for (const auto &test : CASES) {
        pad_type = test.type;
        answers = {test.answers.begin(), test.answers.end()};
        searches = 0;
        PadSpeakers speakers;
        for (const double seconds : PACKETS_S)
            pad_audio_play(speakers, nullptr, PAD, PCM,
                           start + static_cast<TSQ_Time>(seconds * ticks_per_second.QuadPart), FAKE);
        EXPECT_EQ(searches, test.searches) << test.name;
        EXPECT_EQ(speakers.contains(PAD) && speakers.at(PAD).audio, test.opened) << test.name;

        speakers.erase(PAD);
        answers = {test.answers.begin(), test.answers.end()};
        pad_audio_play(speakers, nullptr, PAD, PCM, start, FAKE);
        EXPECT_EQ(searches, test.searches + (test.type == TSQ_CONTROLLER_DUALSENSE))
            << test.name << ": a new controller";
    }
}

} // namespace
