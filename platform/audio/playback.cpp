// Shared-mode WASAPI playback. The device's own buffer is the queue.
//
// A client that the system invalidated (its device's format was changed, its driver updated, another program took it
// for itself, it was unplugged) is released, and a new one is activated. Without a client, each queue may try to open
// one: at once after a notice of the system's, otherwise once a pause has passed, so that no queue waits.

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
constexpr double REOPEN_PAUSE_MS = 500;
constexpr WORD SAMPLE_BITS = 16;

constexpr PROPERTYKEY DEVICE_FORMAT_KEY = {
    {0xf19f064d, 0x082c, 0x4e27, {0xbc, 0x73, 0x68, 0x82, 0xa1, 0xbb, 0x8e, 0x4c}}, 0};
constexpr GUID PCM_SUBFORMAT = {WAVE_FORMAT_PCM, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// Called on a thread of the system's, and no longer once it is unregistered; so it needs no counting.
struct DeviceWatch final : IMMNotificationClient {
    std::atomic<bool> default_changed = false; // The default playback device.
    std::atomic<bool> arrived = false;         // A device appeared or became usable.

    STDMETHODIMP QueryInterface(REFIID id, void **object) override
    {
        *object = id == __uuidof(IUnknown) || id == __uuidof(IMMNotificationClient) ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    STDMETHODIMP OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) override
    {
        if (flow == eRender && role == eConsole)
            default_changed = true;
        return S_OK;
    }
    STDMETHODIMP OnDeviceStateChanged(LPCWSTR, DWORD state) override
    {
        if (state == DEVICE_STATE_ACTIVE)
            arrived = true;
        return S_OK;
    }
    STDMETHODIMP OnDeviceAdded(LPCWSTR) override
    {
        arrived = true;
        return S_OK;
    }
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
    bool on_default = false; // The client plays on the default device, and follows it.

    TSQ_Time last_attempt = 0; // Of opening a device, while there is no client.
    bool quiet = false;        // An attempt failed, and the failures of those that follow are not logged again.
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

// As succeeded(), but silent while attempts keep failing.
bool opened(const TSQ_Audio &audio, HRESULT result, const char *call, const char *function = __builtin_FUNCTION())
{
    return audio.quiet ? SUCCEEDED(result) : succeeded(result, call, function);
}

// The client can never work again, and another must be activated.
bool is_lost(HRESULT result)
{
    return result == AUDCLNT_E_DEVICE_INVALIDATED || result == AUDCLNT_E_SERVICE_NOT_RUNNING;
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
        if (!audio.fallback && !opened(audio, result, "IMMDeviceEnumerator_GetDevice"))
            return false;
    }
    const bool on_default = !device;
    if (on_default && !opened(audio, audio.enumerator->GetDefaultAudioEndpoint(eRender, eConsole, device.put()),
                              "IMMDeviceEnumerator_GetDefaultAudioEndpoint"))
        return false;

    ComPtr<IAudioClient> client;
    if (!opened(audio, device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.put_void()),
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
    if (!opened(audio, client->Initialize(AUDCLNT_SHAREMODE_SHARED, FLAGS, BUFFER_DURATION, 0, &format.Format, nullptr),
                "IAudioClient_Initialize") ||
        !opened(audio, client->GetBufferSize(&audio.buffer_frames), "IAudioClient_GetBufferSize") ||
        !opened(audio, client->GetService(COM_OUT(audio.render)), "IAudioClient_GetService")) {
        audio.render.reset();
        return false;
    }
    audio.client = std::move(client);
    audio.on_default = on_default;
    return true;
}

void audio_device_destroy(TSQ_Audio &audio)
{
    if (std::exchange(audio.playing, false))
        audio.client->Stop();
    audio.render.reset();
    audio.client.reset();
}

// One attempt, which fails at once when the last was too recent and nothing has happened since.
bool reopen(TSQ_Audio &audio, bool at_once)
{
    audio_device_destroy(audio);
    if (!at_once && audio.last_attempt != 0 && ms_since(audio.last_attempt) < REOPEN_PAUSE_MS)
        return false;

    audio.last_attempt = TSQ_GetTime();
    const bool done = audio_device_create(audio);
    audio.quiet = !done;
    if (done)
        audio.last_attempt = 0;
    return done;
}

// Makes sure that there is a client to write to, following the default device where the client is on it.
bool audio_ready(TSQ_Audio &audio)
{
    const bool default_changed = audio.watch.default_changed.exchange(false);
    const bool arrived = audio.watch.arrived.exchange(false);
    if (audio.client && !(default_changed && audio.on_default))
        return true;
    return reopen(audio, default_changed || arrived);
}

// Releases a client that can never work again, so that the next queue activates another. True when it did.
bool lost(TSQ_Audio &audio, HRESULT result, const char *call, const char *function = __builtin_FUNCTION())
{
    if (!is_lost(result))
        return false;
    succeeded(result, call, function);
    audio.playing = false;
    audio_device_destroy(audio);
    return true;
}

// A failure that leaves the client usable counts as full. None when the client was lost.
std::optional<UINT32> queued_frames(TSQ_Audio &audio)
{
    UINT32 padding = 0;
    const HRESULT result = audio.client->GetCurrentPadding(&padding);
    if (lost(audio, result, "IAudioClient_GetCurrentPadding"))
        return std::nullopt;
    return SUCCEEDED(result) ? padding : audio.buffer_frames;
}

void audio_play(TSQ_Audio &audio)
{
    const HRESULT result = audio.client->Start();
    if (!lost(audio, result, "IAudioClient_Start"))
        audio.playing = succeeded(result, "IAudioClient_Start");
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
    if (!audio->watching)
        return nullptr;
    if (!audio_device_create(*audio)) {
        if (!fallback)
            return nullptr;
        audio->quiet = true;
        audio->last_attempt = TSQ_GetTime();
    }
    return audio.release();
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
    if (!audio_ready(*audio))
        return;

    std::optional<UINT32> queued = queued_frames(*audio);
    if (queued && audio->playing && (*queued == 0 || *queued > audio->max_frames)) {
        TSQ_AudioReset(audio);
        queued = audio->client ? queued_frames(*audio) : std::nullopt;
    }
    if (!queued || count == 0 || audio->buffer_frames - *queued < count)
        return;

    BYTE *buffer = nullptr;
    if (const HRESULT result = audio->render->GetBuffer(count, &buffer); FAILED(result)) {
        lost(*audio, result, "IAudioRenderClient_GetBuffer");
        return;
    }
    std::memcpy(buffer, frames, size_t{count} * frame_size(*audio));
    if (lost(*audio, audio->render->ReleaseBuffer(count, 0), "IAudioRenderClient_ReleaseBuffer"))
        return;

    if (!audio->playing && *queued + count >= audio->min_frames)
        audio_play(*audio);
}

void TSQ_AudioReset(TSQ_Audio *audio)
{
    if (!audio->client)
        return;
    if (!audio->playing) {
        // What was gathering towards the minimum would otherwise open the next sound.
        if (queued_frames(*audio).value_or(0) > 0)
            lost(*audio, audio->client->Reset(), "IAudioClient_Reset");
        return;
    }
    // A stopped stream is started again by the next queue, even when what it held could not be dropped.
    const HRESULT stopped = audio->client->Stop();
    if (lost(*audio, stopped, "IAudioClient_Stop") || !succeeded(stopped, "IAudioClient_Stop"))
        return;
    audio->playing = false;
    const HRESULT reset = audio->client->Reset();
    if (!lost(*audio, reset, "IAudioClient_Reset"))
        succeeded(reset, "IAudioClient_Reset");
}
