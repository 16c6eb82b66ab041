#include "core/status.h"
#include "media/audio_capture/stream.h"
#include "media/audio_capture/voice.h"
#include "tesqua/com_object.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

using Samples = std::vector<int16_t>;

struct Packet {
    UINT32 frames;
    int16_t value;
    DWORD flags = 0;
    UINT64 recorded = 0; // In 100 ns; none when 0.
    UINT64 position = 0; // Device position, in frames.
};

struct ScriptedPackets final : ComObject<IAudioCaptureClient> {
    std::deque<Packet> waiting;
    HRESULT failure = S_OK;
    Samples buffer;

    HRESULT GetNextPacketSize(UINT32 *frames) override
    {
        *frames = waiting.empty() ? 0 : waiting.front().frames;
        return failure;
    }
    HRESULT GetBuffer(BYTE **data, UINT32 *frames, DWORD *flags, UINT64 *position, UINT64 *recorded) override
    {
        if (waiting.empty())
            return AUDCLNT_S_BUFFER_EMPTY;
        buffer.assign(2 * waiting.front().frames, waiting.front().value);
        *data = reinterpret_cast<BYTE *>(buffer.data());
        *frames = waiting.front().frames;
        *flags = waiting.front().flags;
        if (recorded)
            *recorded = waiting.front().recorded;
        if (position)
            *position = waiting.front().position;
        return S_OK;
    }
    HRESULT ReleaseBuffer(UINT32 frames) override
    {
        EXPECT_EQ(frames, waiting.front().frames);
        waiting.pop_front();
        return S_OK;
    }
};

struct ScriptedClient final : ComObject<IAudioClient> {
    ComPtr<ScriptedPackets> packets{new ScriptedPackets};

    HRESULT GetService(REFIID id, void **service) override { return packets->QueryInterface(id, service); }
    HRESULT Initialize(AUDCLNT_SHAREMODE, DWORD, REFERENCE_TIME, REFERENCE_TIME, const WAVEFORMATEX *, LPCGUID) override
    {
        return S_OK;
    }
    HRESULT Start() override { return S_OK; }
    HRESULT Stop() override { return S_OK; }
    HRESULT Reset() override { return E_NOTIMPL; }
    HRESULT GetBufferSize(UINT32 *) override { return E_NOTIMPL; }
    HRESULT GetStreamLatency(REFERENCE_TIME *) override { return E_NOTIMPL; }
    HRESULT GetCurrentPadding(UINT32 *) override { return E_NOTIMPL; }
    HRESULT IsFormatSupported(AUDCLNT_SHAREMODE, const WAVEFORMATEX *, WAVEFORMATEX **) override { return E_NOTIMPL; }
    HRESULT GetMixFormat(WAVEFORMATEX **) override { return E_NOTIMPL; }
    HRESULT GetDevicePeriod(REFERENCE_TIME *, REFERENCE_TIME *) override { return E_NOTIMPL; }
    HRESULT SetEventHandle(HANDLE) override { return E_NOTIMPL; }
};

constexpr AudioStreamLog NO_LOG{[](const char *, HRESULT) {}, [](const char *, HRESULT) {}, [](HRESULT) {}};

struct Rig {
    ScriptedClient *client = new ScriptedClient;
    AudioStream stream;

    Rig(AudioSource source, std::deque<Packet> packets) : stream(ComPtr<IAudioClient>{client}, source, NO_LOG)
    {
        client->packets->waiting = std::move(packets);
        stream.start();
    }

    TSQ_Time captured = 0; // Of the last read that gave sound.

    // The first and the last sample of a frame; nothing while there is not enough.
    Samples read(size_t samples)
    {
        Samples pcm(samples);
        const int32_t status = stream.read(pcm, captured);
        EXPECT_TRUE(status == MORVEK_OK || status == MORVEK_WRN_NO_AUDIO);
        return status == MORVEK_OK ? Samples{pcm.front(), pcm.back()} : Samples{};
    }
};

TEST(AudioStream, JoinsAndCutsPacketsInOrderAndDropsFlaggedOnes)
{
    Rig rig{AudioSource::Loopback, {{480, 1}, {480, 2, AUDCLNT_BUFFERFLAGS_SILENT}, {1440, 3}, {960, 4}}};
    for (const Samples &expected : {Samples{}, {}, {1, 3}, {3, 3}, {4, 4}, {}})
        EXPECT_EQ(rig.read(2 * 960), expected);
}

// A read is timed by when its first frame was recorded, counted on from the system's time of the packet that it begins
// in; a packet that the system gave no time is taken to end when it is read.
TEST(AudioStream, TimesEachReadByWhenItsFirstFrameWasRecorded)
{
    constexpr UINT64 MS = 10'000;
    constexpr UINT64 RECORDED = 5'000 * MS;
    Rig rig{AudioSource::Loopback,
            {{480, 1, 0, RECORDED},
             {480, 2, AUDCLNT_BUFFERFLAGS_SILENT, RECORDED + 10 * MS},
             {480, 3, 0, RECORDED + 20 * MS},
             {480, 4},
             {480, 5, 0, RECORDED + 40 * MS}}};
    const auto read_ms = [&] {
        const size_t frames = 360;
        rig.captured = 0;
        return rig.read(2 * frames).empty() ? -1 : TSQ_TimeDiff(TSQ_TimeFrom100ns(RECORDED), rig.captured);
    };

    EXPECT_NEAR(read_ms(), 0, 0.01);
    EXPECT_EQ(read_ms(), -1);           // The silent packet is dropped.
    EXPECT_NEAR(read_ms(), 17.5, 0.01); // The 120 frames left over came just before the next packet.

    const TSQ_Time before = TSQ_GetTime();
    rig.captured = 0;
    ASSERT_FALSE(rig.read(2 * 360).empty());
    const TSQ_Time after = TSQ_GetTime();
    EXPECT_GE(TSQ_TimeDiff(before, rig.captured), -15.001); // 240 frames left over, then 480 that end now.
    EXPECT_LE(TSQ_TimeDiff(after, rig.captured), -14.999);

    EXPECT_FALSE(rig.read(2 * 360).empty()); // The rest of that packet.
    EXPECT_NEAR(read_ms(), 40, 0.01);        // From the system's time again.
}

// The device position says whether frames were lost between two packets; a late stamp alone is no break, and a stamp
// may not put a packet later than the frames that are missing before it.
TEST(AudioStream, TimesAPacketByItsDevicePositionWhereItsStampRunsAhead)
{
    constexpr UINT64 MS = 10'000;
    constexpr UINT64 RECORDED = 5'000 * MS;
    constexpr UINT64 FRAMES_PER_MS = 48;
    const auto packet = [&](UINT64 at_ms, UINT64 stamp_ms, DWORD flags = 0) {
        return Packet{480, 1, flags, RECORDED + stamp_ms * MS, at_ms * FRAMES_PER_MS};
    };
    const struct {
        const char *name;
        Packet next;
        double expected_ms;
    } cases[] = {
        {"stamped 240 ms late, nothing lost", packet(10, 250), 10},
        {"stamped a little early", packet(10, 9), 9},
        {"240 ms lost", packet(250, 250), 250},
        {"240 ms lost, stamped later still", packet(250, 400), 250},
        {"positions gone back", packet(0, 300), 300},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig{AudioSource::Loopback, {packet(0, 0), c.next}};
        ASSERT_FALSE(rig.read(2 * 480).empty());
        ASSERT_FALSE(rig.read(2 * 480).empty());
        EXPECT_NEAR(TSQ_TimeDiff(TSQ_TimeFrom100ns(RECORDED), rig.captured), c.expected_ms, 0.01);
    }

    // A flagged packet is dropped, and what follows it is timed by its stamp: the system does not tie its position to
    // the positions before, as after a loopback's silence, which need not count in them.
    Rig rig{AudioSource::Loopback,
            {packet(0, 0), packet(10, 10, AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY), packet(20, 260)}};
    ASSERT_FALSE(rig.read(2 * 480).empty());
    EXPECT_TRUE(rig.read(2 * 480).empty());
    ASSERT_FALSE(rig.read(2 * 480).empty());
    EXPECT_NEAR(TSQ_TimeDiff(TSQ_TimeFrom100ns(RECORDED), rig.captured), 260, 0.01);
}

TEST(AudioStream, AMicrophoneHoldsNoMoreThan30Milliseconds)
{
    Rig rig{AudioSource::Microphone, {{400, 1}, {1041, 2}, {1040, 3}}};
    for (const Samples &expected : {Samples{}, {}, {1, 3}, {3, 3}, {3, 3}, {}})
        EXPECT_EQ(rig.read(480), expected);
}

TEST(AudioStream, DiscardsEverythingAndReportsALostDevice)
{
    Rig rig{AudioSource::Loopback, {{1920, 1}, {960, 2}, {960, 3}}};
    EXPECT_FALSE(rig.read(2 * 960).empty());
    rig.stream.discard();
    EXPECT_TRUE(rig.read(2 * 960).empty());

    int16_t pcm[2];
    rig.client->packets->failure = AUDCLNT_E_DEVICE_INVALIDATED;
    EXPECT_EQ(rig.stream.read(pcm, rig.captured), MORVEK_ERR_AUDIO_CAPTURE_READ);
}

TEST(VoiceActivity, AnyWholeSampleThatIsNotZeroCounts)
{
    std::vector<uint8_t> faint(8192);
    EXPECT_FALSE(datagram_has_voice(faint));
    faint[8190] = 1;
    EXPECT_TRUE(datagram_has_voice(faint));

    EXPECT_FALSE(datagram_has_voice({}));
    EXPECT_FALSE(datagram_has_voice(std::vector<uint8_t>{0xFF}));
}

} // namespace
