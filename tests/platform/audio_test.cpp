#include "tesqua/audio.h"

#include "hook.h"
#include "tesqua/log.h"
#include "tesqua/text.h"
#include "tesqua/win32.h"

#include <audioclient.h>
#include <gtest/gtest.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <vector>

namespace {

using Audio = Unique<TSQ_Audio *, TSQ_AudioDestroy>;
using Resampler = Unique<TSQ_Resampler *, TSQ_ResamplerDestroy>;

// The system's own audio client, except that it never starts: what is queued stays, and the test sees every step.
// A client that the test invalidates answers as the system's does after a change of the device's format.
class Playback : public testing::Test {
protected:
    static inline std::string calls;
    static inline std::vector<IMMNotificationClient *> watchers;
    static inline std::set<void *> started;
    static inline bool drained;
    static inline bool reset_fails;
    static inline std::vector<void *> activated;
    static inline std::set<void *> invalidated;
    static inline int writes;
    static inline bool no_device;
    static inline int default_asks;

    static void SetUpTestSuite()
    {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ComPtr<IMMDeviceEnumerator> enumerator;
        ComPtr<IMMDevice> device;
        ComPtr<IAudioClient> client;
        ASSERT_HRESULT_SUCCEEDED(
            CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, COM_OUT(enumerator)));
        ASSERT_HRESULT_SUCCEEDED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, device.put()));
        ASSERT_HRESULT_SUCCEEDED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.put_void()));
        WAVEFORMATEX *mix = nullptr;
        ComPtr<IAudioRenderClient> render;
        ASSERT_HRESULT_SUCCEEDED(client->GetMixFormat(&mix));
        ASSERT_HRESULT_SUCCEEDED(client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 10'000'000, 0, mix, nullptr));
        CoTaskMemFree(mix);
        ASSERT_HRESULT_SUCCEEDED(client->GetService(COM_OUT(render)));

        static HRESULT (*activate)(void *, REFIID, DWORD, PROPVARIANT *, void **);
        activate = hook_method(
            device.get(), 3, +[](void *self, REFIID id, DWORD context, PROPVARIANT *parameters, void **object) {
                const HRESULT result = activate(self, id, context, parameters, object);
                if (SUCCEEDED(result) && id == __uuidof(IAudioClient))
                    activated.push_back(*object);
                return result;
            });
        static HRESULT (*default_endpoint)(void *, EDataFlow, ERole, IMMDevice **);
        default_endpoint = hook_method(
            enumerator.get(), 4, +[](void *self, EDataFlow flow, ERole role, IMMDevice **endpoint) {
                ++default_asks;
                return no_device ? E_NOTFOUND : default_endpoint(self, flow, role, endpoint);
            });
        static HRESULT (*get_buffer)(void *, UINT32, BYTE **);
        get_buffer = hook_method(
            render.get(), 3,
            +[](void *self, UINT32 frames, BYTE **data) { return ++writes, get_buffer(self, frames, data); });

        hook_method(
            enumerator, 6, +[](void *, IMMNotificationClient *watcher) { return watchers.push_back(watcher), S_OK; });
        hook_method(client, 10, +[](void *self) { return started.insert(self), calls += "start ", S_OK; });
        hook_method(client, 11, +[](void *self) { return calls += started.erase(self) ? "stop " : "", S_OK; });
        static HRESULT (*reset)(void *);
        reset = hook_method(
            client, 12,
            +[](void *self) { return std::exchange(reset_fails, false) ? AUDCLNT_E_NOT_STOPPED : reset(self); });
        static HRESULT (*padding)(void *, UINT32 *);
        padding = hook_method(
            client, 6, +[](void *self, UINT32 *frames) {
                if (invalidated.contains(self))
                    return AUDCLNT_E_DEVICE_INVALIDATED;
                return std::exchange(drained, false) ? *frames = 0, S_OK : padding(self, frames);
            });
    }

    void SetUp() override
    {
        calls.clear();
        watchers.clear();
        no_device = false;
    }

    // Only the objects that live may be told.
    static void tell(auto notice)
    {
        for (IMMNotificationClient *watcher : watchers)
            notice(watcher);
    }

    static Audio create() { return Audio{TSQ_AudioCreate(48000, 20, 80, 2, nullptr, false)}; }

    static std::string queue(TSQ_Audio *audio, uint32_t frames)
    {
        TSQ_AudioQueue(audio, std::vector<int16_t>(frames * 2).data(), frames);
        return std::exchange(calls, "");
    }
};

TEST_F(Playback, GathersTheMinimumBeforeEveryStart)
{
    const Audio audio = create();
    EXPECT_EQ(queue(audio, 48001), "");
    EXPECT_EQ(queue(audio, 959), "");
    EXPECT_EQ(queue(audio, 1), "start ");
    EXPECT_EQ(queue(audio, 2880), "");
    EXPECT_EQ(queue(audio, 1), "");

    EXPECT_EQ(queue(audio, 480), "stop ") << "above the maximum";
    EXPECT_EQ(queue(audio, 480), "start ");

    drained = true;
    EXPECT_EQ(queue(audio, 900), "stop ");
    TSQ_AudioReset(audio);
    EXPECT_EQ(queue(audio, 900), "");
    EXPECT_EQ(queue(audio, 60), "start ");
}

TEST_F(Playback, AStreamThatStoppedStartsAgainThoughItsResetFailed)
{
    const Audio audio = create();
    EXPECT_EQ(queue(audio, 960), "start ");
    drained = reset_fails = true;
    EXPECT_EQ(queue(audio, 480), "stop start ") << "what could not be dropped counts towards the minimum";
    EXPECT_NE(std::string{TSQ_GetLog()}.find("'IAudioClient_Reset' failed with HRESULT"), std::string::npos);
}

// A controller's speaker is opened by its id, and a new default microphone is nothing to playback.
TEST_F(Playback, TheObjectsOnTheDefaultDeviceFollowIt)
{
    ComPtr<IMMDeviceEnumerator> enumerator;
    ComPtr<IMMDevice> device;
    wchar_t *id = nullptr;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, COM_OUT(enumerator)));
    ASSERT_HRESULT_SUCCEEDED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, device.put()));
    ASSERT_HRESULT_SUCCEEDED(device->GetId(&id));
    const Audio by_id{TSQ_AudioCreate(48000, 20, 80, 2, narrow(id).c_str(), false)};
    CoTaskMemFree(id);
    const Audio on_default[] = {create(), create()};
    ASSERT_TRUE(by_id);

    for (TSQ_Audio *audio : {by_id.get(), on_default[0].get(), on_default[1].get()})
        EXPECT_EQ(queue(audio, 960), "start ");
    tell([](IMMNotificationClient *watcher) { watcher->OnDefaultDeviceChanged(eCapture, eConsole, L"headset"); });
    for (TSQ_Audio *audio : {by_id.get(), on_default[0].get(), on_default[1].get()})
        EXPECT_EQ(queue(audio, 960), "");

    tell([](IMMNotificationClient *watcher) { watcher->OnDefaultDeviceChanged(eRender, eConsole, L"other"); });
    EXPECT_EQ(queue(by_id, 960), "");
    for (const Audio &audio : on_default) {
        EXPECT_EQ(queue(audio, 960), "stop start ");
        EXPECT_EQ(queue(audio, 960), "");
    }
}

// As the system asks: the client is released and a new one activated.
TEST_F(Playback, AnInvalidatedClientIsReplaced)
{
    const Audio audio = create();
    EXPECT_EQ(queue(audio, 960), "start ");
    // Held, so that the new client cannot be made at the same address.
    const ComPtr<IAudioClient> old = com_share(static_cast<IAudioClient *>(activated.back()));
    invalidated.insert(old.get());
    activated.clear();
    writes = 0;

    std::string seen;
    for (int packet = 0; packet < 20; packet++)
        seen += queue(audio, 160);
    EXPECT_EQ(activated.size(), 1u);
    EXPECT_EQ(writes, 19) << "only the packet that met the invalidated client is lost";
    EXPECT_EQ(seen, "start ");
    invalidated.clear();
    started.erase(old.get());
}

// The playback thread is made once, and the controllers' speakers are fed on the main thread: no queue may wait for a
// device, and none may keep asking for one that is not there.
TEST_F(Playback, WithoutADeviceItWaitsForOneWithoutWaiting)
{
    no_device = true;
    default_asks = 0;
    const Audio audio{TSQ_AudioCreate(48000, 20, 80, 2, nullptr, true)};
    ASSERT_TRUE(audio) << "the default device may come later";
    // At most one attempt each half second, even should the machine stall between two queues.
    for (int packet = 0; packet < 5; packet++)
        EXPECT_EQ(queue(audio, 960), "");
    EXPECT_LT(default_asks, 3);

    no_device = false;
    tell([](IMMNotificationClient *watcher) { watcher->OnDeviceAdded(L"headphones"); });
    EXPECT_EQ(queue(audio, 960), "start ");

    no_device = true;
    default_asks = 0;
    tell([](IMMNotificationClient *watcher) { watcher->OnDefaultDeviceChanged(eRender, eConsole, L"gone"); });
    EXPECT_EQ(queue(audio, 960), "stop ");
    for (int packet = 0; packet < 4; packet++)
        EXPECT_EQ(queue(audio, 960), "");
    EXPECT_LT(default_asks, 3) << "one attempt, and no more until a pause has passed";

    no_device = false;
    tell([](IMMNotificationClient *watcher) { watcher->OnDefaultDeviceChanged(eRender, eConsole, L"back"); });
    EXPECT_EQ(queue(audio, 960), "start ");
}

TEST_F(Playback, OpensWhatItCan)
{
    EXPECT_FALSE(Audio{TSQ_AudioCreate(48000, 20, 80, 2, "no such endpoint", false)});
    EXPECT_TRUE(Audio{TSQ_AudioCreate(48000, 0, 50, 4, nullptr, false)}) << TSQ_GetLog();
}

constexpr double AMPLITUDE = 20000;

// A sine on the left and a cosine on the right, after `turns` periods.
double wave(double turns, size_t channel)
{
    return AMPLITUDE * std::sin(2 * std::numbers::pi * (turns + channel / 4.0));
}

// Feeds 40 packets of a tone, the later ones at the second ratio.
std::vector<int16_t> resample(TSQ_Resampler *resampler, double turns_per_frame, float first_ratio, float second_ratio)
{
    std::vector<int16_t> output;
    for (size_t packet = 0, frame = 0; packet < 40; packet++) {
        std::vector<int16_t> input;
        for (size_t i = 0; i < 441; i++, frame++) {
            for (size_t channel : {0, 1})
                input.push_back(static_cast<int16_t>(std::lrint(wave(frame * turns_per_frame, channel))));
        }
        size_t made = 0;
        const int16_t *frames =
            TSQ_ResamplerResample(resampler, packet < 20 ? first_ratio : second_ratio, input.data(), 441, &made);
        output.insert(output.end(), frames, frames + made * 2);
    }
    return output;
}

TEST(Resampling, ASineStaysThatSine)
{
    const Resampler resampler{TSQ_ResamplerCreate()};
    for (const float ratio : {1.0f, 48000 / 44100.0f, 44100 / 48000.0f, 0.5f, 3.0f}) {
        TSQ_ResamplerReset(resampler);
        const std::vector<int16_t> output = resample(resampler, 0.023, ratio, ratio);
        EXPECT_NEAR(output.size() / 2, (40 * 441 - 20 / std::min(ratio, 1.0f)) * ratio, 2) << ratio;

        double worst = 0;
        for (size_t i = 400; i < output.size(); i++)
            worst = std::max(worst, std::abs(output[i] - wave(i / 2 * 0.023 / ratio, i % 2)));
        EXPECT_LT(worst, 3) << ratio;
    }
}

TEST(Resampling, WhatTheOutputRateCannotHoldIsRemoved)
{
    const std::vector<int16_t> output = resample(Resampler{TSQ_ResamplerCreate()}, 0.3, 0.5f, 0.5f);
    EXPECT_LT(*std::max_element(output.begin() + 400, output.end()), 5);
}

TEST(Resampling, AChangeOfRatioGlidesWithoutAClick)
{
    const std::vector<int16_t> output = resample(Resampler{TSQ_ResamplerCreate()}, 0.01, 1.0f, 0.5f);
    EXPECT_NEAR(output.size() / 2, 40 * 441 - 110, 20);

    // The two channels trace a circle, at a pace that may change only slowly.
    for (size_t i = 400; i < output.size(); i += 2) {
        const double step = std::hypot(output[i] - output[i - 2], output[i + 1] - output[i - 1]);
        ASSERT_NEAR(step / AMPLITUDE, 2 * std::numbers::pi * 0.01, 0.002) << i;
    }
}

} // namespace
