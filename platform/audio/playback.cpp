// Shared-mode WASAPI playback. The device's own buffer is the queue.

#include "tesqua/audio.h"
#include "tesqua/text.h"
#include "tesqua/time.h"
#include "tesqua/win32.h"

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmreg.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

constexpr REFERENCE_TIME BUFFER_DURATION = 10'000'000; // One second.
constexpr int REOPEN_RETRIES = 5;
constexpr uint32_t REOPEN_PAUSE_MS = 100;
constexpr WORD SAMPLE_BITS = 16;

constexpr PROPERTYKEY DEVICE_FORMAT_KEY = {
    {0xf19f064d, 0x082c, 0x4e27, {0xbc, 0x73, 0x68, 0x82, 0xa1, 0xbb, 0x8e, 0x4c}}, 0};
constexpr GUID PCM_SUBFORMAT = {WAVE_FORMAT_PCM, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// Called on a thread of the system's, and no longer once it is unregistered; so it needs no counting.
struct DeviceWatch final : IMMNotificationClient {
    std::atomic<bool> changed = false;

    STDMETHODIMP QueryInterface(REFIID id, void **object) override
    {
        *object = id == __uuidof(IUnknown) || id == __uuidof(IMMNotificationClient) ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    STDMETHODIMP OnDefaultDeviceChanged(EDataFlow, ERole role, LPCWSTR) override
    {
        if (role == eConsole)
            changed = true;
        return S_OK;
    }
    STDMETHODIMP OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
    STDMETHODIMP OnDeviceAdded(LPCWSTR) override { return S_OK; }
    STDMETHODIMP OnDeviceRemoved(LPCWSTR) override { return S_OK; }
    STDMETHODIMP OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }
};

} // namespace

struct TSQ_Audio {
    uint32_t sample_rate = 0;
    uint8_t channels = 0;
    uint32_t min_frames = 0;
    uint32_t max_frames = 0;
    std::optional<std::wstring> device_id;
    bool fallback = false;

    DWORD com_thread = 0; // The thread on which this object initialised COM, if it did.
    ComPtr<IMMDeviceEnumerator> enumerator;
    DeviceWatch watch;
    bool watching = false;

    // Both or neither.
    ComPtr<IAudioClient> client;
    ComPtr<IAudioRenderClient> render;
    UINT32 buffer_frames = 0;
    bool playing = false;
};

namespace {

// Beyond stereo, the device must be told which speaker each channel is for: those of its own format, if they are
// as many.
bool audio_get_extended_format(IMMDevice *device, WAVEFORMATEXTENSIBLE &format)
{
    ComPtr<IPropertyStore> properties;
    PROPVARIANT value{};
    if (!succeeded(device->OpenPropertyStore(STGM_READ, properties.put()), "IMMDevice_OpenPropertyStore") ||
        !succeeded(properties->GetValue(DEVICE_FORMAT_KEY, &value), "IPropertyStore_GetValue"))
        return false;

    WAVEFORMATEXTENSIBLE own{};
    if (value.vt == VT_BLOB && value.blob.cbSize >= sizeof own)
        std::memcpy(&own, value.blob.pBlobData, sizeof own);
    PropVariantClear(&value);

    if (own.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        format.Format.cbSize = sizeof format - sizeof format.Format;
        format.Samples.wValidBitsPerSample = SAMPLE_BITS;
        format.dwChannelMask = own.Format.nChannels == format.Format.nChannels ? own.dwChannelMask : 0;
        format.SubFormat = PCM_SUBFORMAT;
    }
    return true;
}

WORD frame_size(const TSQ_Audio &audio)
{
    return audio.channels * SAMPLE_BITS / 8;
}

bool audio_device_create(TSQ_Audio &audio)
{
    ComPtr<IMMDevice> device;
    if (audio.device_id) {
        const HRESULT result = audio.enumerator->GetDevice(audio.device_id->c_str(), device.put());
        if (!audio.fallback && !succeeded(result, "IMMDeviceEnumerator_GetDevice"))
            return false;
    }
    if (!device && !succeeded(audio.enumerator->GetDefaultAudioEndpoint(eRender, eConsole, device.put()),
                              "IMMDeviceEnumerator_GetDefaultAudioEndpoint"))
        return false;

    ComPtr<IAudioClient> client;
    if (!succeeded(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.put_void()),
                   "IMMDevice_Activate"))
        return false;

    WAVEFORMATEXTENSIBLE format{};
    format.Format = {WAVE_FORMAT_PCM,
                     audio.channels,
                     audio.sample_rate,
                     audio.sample_rate * frame_size(audio),
                     frame_size(audio),
                     SAMPLE_BITS,
                     0};
    if (audio.channels > 2 && !audio_get_extended_format(device, format))
        return false;

    constexpr DWORD FLAGS = AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
    if (!succeeded(client->Initialize(AUDCLNT_SHAREMODE_SHARED, FLAGS, BUFFER_DURATION, 0, &format.Format, nullptr),
                   "IAudioClient_Initialize") ||
        !succeeded(client->GetBufferSize(&audio.buffer_frames), "IAudioClient_GetBufferSize") ||
        !succeeded(client->GetService(COM_OUT(audio.render)), "IAudioClient_GetService"))
        return false;
    audio.client = std::move(client);
    return true;
}

void audio_device_destroy(TSQ_Audio &audio)
{
    if (std::exchange(audio.playing, false))
        audio.client->Stop();
    audio.render.reset();
    audio.client.reset();
}

bool reopen(TSQ_Audio &audio)
{
    audio_device_destroy(audio);
    for (int retry = 0; !audio_device_create(audio); retry++) {
        if (retry == REOPEN_RETRIES)
            return false;
        TSQ_Sleep(REOPEN_PAUSE_MS);
    }
    return true;
}

// A device that has gone away counts as full.
UINT32 queued_frames(const TSQ_Audio &audio)
{
    UINT32 padding = 0;
    return SUCCEEDED(audio.client->GetCurrentPadding(&padding)) ? padding : audio.buffer_frames;
}

void audio_play(TSQ_Audio &audio)
{
    audio.playing = succeeded(audio.client->Start(), "IAudioClient_Start");
}

} // namespace

TSQ_Audio *TSQ_AudioCreate(uint32_t sample_rate, uint32_t min_buffer_ms, uint32_t max_buffer_ms, uint8_t channels,
                           const char *device_id, bool fallback)
{
    Unique<TSQ_Audio *, TSQ_AudioDestroy> audio{new TSQ_Audio};
    const auto frames_per_ms = static_cast<uint32_t>(std::lrint(sample_rate / 1000.0f));
    audio->sample_rate = sample_rate;
    audio->channels = channels;
    audio->min_frames = frames_per_ms * min_buffer_ms;
    audio->max_frames = frames_per_ms * max_buffer_ms;
    audio->fallback = fallback;
    if (device_id)
        audio->device_id = widen(device_id);

    if (!succeeded(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), "CoInitializeEx"))
        return nullptr;
    audio->com_thread = GetCurrentThreadId();

    if (!succeeded(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, COM_OUT(audio->enumerator)),
                   "CoCreateInstance"))
        return nullptr;
    audio->watching = succeeded(audio->enumerator->RegisterEndpointNotificationCallback(&audio->watch),
                                "IMMDeviceEnumerator_RegisterEndpointNotificationCallback");
    return audio->watching && audio_device_create(*audio) ? audio.release() : nullptr;
}

void TSQ_AudioDestroy(TSQ_Audio **audio_pointer)
{
    if (!audio_pointer || !*audio_pointer)
        return;
    TSQ_Audio *audio = std::exchange(*audio_pointer, nullptr);

    audio_device_destroy(*audio);
    if (audio->watching)
        audio->enumerator->UnregisterEndpointNotificationCallback(&audio->watch);
    const DWORD com_thread = audio->com_thread;
    delete audio;

    if (com_thread == GetCurrentThreadId())
        CoUninitialize();
    else if (com_thread)
        TSQ_Log(__func__, "TSQ_Audio context should not be destroyed on a different thread from where it was created");
}

void TSQ_AudioQueue(TSQ_Audio *audio, const int16_t *frames, uint32_t count)
{
    if ((audio->watch.changed.exchange(false) || !audio->client) && !reopen(*audio))
        return;

    UINT32 queued = queued_frames(*audio);
    if (audio->playing && (queued == 0 || queued > audio->max_frames)) {
        TSQ_AudioReset(audio);
        queued = queued_frames(*audio);
    }

    BYTE *buffer = nullptr;
    if (count == 0 || audio->buffer_frames - queued < count || FAILED(audio->render->GetBuffer(count, &buffer)))
        return;
    std::memcpy(buffer, frames, size_t{count} * frame_size(*audio));
    audio->render->ReleaseBuffer(count, 0);

    if (!audio->playing && queued + count >= audio->min_frames)
        audio_play(*audio);
}

void TSQ_AudioReset(TSQ_Audio *audio)
{
    if (!audio->client)
        return;
    if (!audio->playing) {
        // What was gathering towards the minimum would otherwise open the next sound.
        if (queued_frames(*audio) > 0)
            audio->client->Reset();
        return;
    }
    // A stopped stream is started again by the next queue, even when what it held could not be dropped.
    if (succeeded(audio->client->Stop(), "IAudioClient_Stop")) {
        audio->playing = false;
        succeeded(audio->client->Reset(), "IAudioClient_Reset");
    }
}
