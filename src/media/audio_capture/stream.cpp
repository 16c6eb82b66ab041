#include "media/audio_capture/stream.h"

#include "core/status.h"
#include "media/audio_coder.h"

#include <algorithm>

namespace {

constexpr size_t LOOPBACK_RING_FRAMES = AUDIO_SAMPLE_RATE;
constexpr size_t MICROPHONE_RING_FRAMES = AUDIO_SAMPLE_RATE * 30 / 1000;
constexpr REFERENCE_TIME SYSTEM_BUFFER = 10000000; // One second.

bool checked(HRESULT result, const char *method, void (*log)(const char *, HRESULT))
{
    if (FAILED(result))
        log(method, result);
    return SUCCEEDED(result);
}

} // namespace

AudioStream::AudioStream(ComPtr<IAudioClient> client, AudioSource source, const AudioStreamLog &log)
    : client_(std::move(client)), log_(log), source_(source), channels_(source == AudioSource::Loopback ? 2 : 1),
      ring_limit_(channels_ * (source == AudioSource::Loopback ? LOOPBACK_RING_FRAMES : MICROPHONE_RING_FRAMES))
{
    ring_.reserve(ring_limit_);
}

AudioStream::~AudioStream()
{
    if (const HRESULT result = packets_ ? client_->Stop() : S_OK; FAILED(result))
        log_.stop_failed(result);
}

bool AudioStream::start()
{
    const auto frame_size = static_cast<WORD>(channels_ * sizeof(int16_t));
    const WAVEFORMATEX format{.wFormatTag = WAVE_FORMAT_PCM,
                              .nChannels = channels_,
                              .nSamplesPerSec = AUDIO_SAMPLE_RATE,
                              .nAvgBytesPerSec = AUDIO_SAMPLE_RATE * frame_size,
                              .nBlockAlign = frame_size,
                              .wBitsPerSample = 16};

    DWORD flags = AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
    if (source_ == AudioSource::Loopback)
        flags |= AUDCLNT_STREAMFLAGS_LOOPBACK;

    return checked(client_->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, SYSTEM_BUFFER, 0, &format, nullptr),
                   "Initialize", log_.start_failed) &&
           checked(client_->GetService(COM_OUT(packets_)), "GetService", log_.start_failed) &&
           checked(client_->Start(), "Start", log_.start_failed);
}

double AudioStream::ms_of(size_t samples) const
{
    return 1000.0 * static_cast<double>(samples / channels_) / AUDIO_SAMPLE_RATE;
}

bool AudioStream::take(std::span<int16_t> pcm, TSQ_Time &captured)
{
    if (ring_.size() < pcm.size())
        return false;

    const auto end = ring_.begin() + std::ssize(pcm);
    std::copy(ring_.begin(), end, pcm.begin());
    ring_.erase(ring_.begin(), end);
    captured = ring_time_;
    ring_time_ = TSQ_TimeAdd(ring_time_, ms_of(pcm.size()));
    return true;
}

// What waits in the ring is taken to run up to the packet without a break: a dropped packet leaves at most the
// frames of one read behind it, timed as if they came just before the new one.
void AudioStream::keep(std::span<const int16_t> samples, UINT64 position, TSQ_Time recorded)
{
    if (ring_.size() + samples.size() > ring_limit_)
        return;
    ring_time_ = TSQ_TimeAdd(recorded, -ms_of(ring_.size()));
    ring_.insert(ring_.end(), samples.begin(), samples.end());
    kept_end_ = position + samples.size() / channels_;
}

// The device position counts every frame that the device recorded since the stream began, so a packet that carries
// on from what was kept was recorded right after it, however late the system stamped it: a stamp taken late would
// otherwise show a break in sound that ran on, and leave all that follows that much behind. Only a jump in the
// position, frames dropped or lost, is a break, and the stamp may not put the packet later than those frames. After a
// flagged packet, whose position the system does not tie to the one before, the stamp alone says when.
TSQ_Time AudioStream::recorded_at(UINT64 position, UINT64 stamp, size_t samples) const
{
    const TSQ_Time stamped = stamp ? TSQ_TimeFrom100ns(stamp) : TSQ_TimeAdd(TSQ_GetTime(), -ms_of(samples));
    if (!kept_end_ || position < *kept_end_)
        return stamped;
    const TSQ_Time kept_until = TSQ_TimeAdd(ring_time_, ms_of(ring_.size()));
    return std::min(stamped, TSQ_TimeAdd(kept_until, ms_of((position - *kept_end_) * channels_)));
}

int32_t AudioStream::read(std::span<int16_t> pcm, TSQ_Time &captured)
{
    if (take(pcm, captured))
        return MORVEK_OK;

    UINT32 frames = 0;
    if (!checked(packets_->GetNextPacketSize(&frames), "GetNextPacketSize", log_.read_failed))
        return MORVEK_ERR_AUDIO_CAPTURE_READ;
    if (frames == 0)
        return MORVEK_WRN_NO_AUDIO;

    BYTE *data = nullptr;
    DWORD flags = 0;
    UINT64 position = 0; // Of the packet's first frame, in frames since the stream began.
    UINT64 stamp = 0;    // When the device recorded that position, on the performance counter in 100 ns.
    if (!checked(packets_->GetBuffer(&data, &frames, &flags, &position, &stamp), "GetBuffer", log_.read_failed))
        return MORVEK_ERR_AUDIO_CAPTURE_READ;

    // Any flag means silence or a glitch, and neither is worth sending. The packet is timed by when it was recorded,
    // not read: a reader held up finds the sound of that while in the system's buffer. Without that time, the packet
    // is taken to end now.
    const std::span samples{reinterpret_cast<const int16_t *>(data), size_t{frames} * channels_};
    if (flags == 0)
        keep(samples, position, recorded_at(position, stamp, samples.size()));
    else
        kept_end_.reset(); // What follows a glitch need not carry on from the positions before it.

    checked(packets_->ReleaseBuffer(frames), "ReleaseBuffer", log_.read_failed);
    return take(pcm, captured) ? MORVEK_OK : MORVEK_WRN_NO_AUDIO;
}

void AudioStream::discard()
{
    ring_.clear();
    kept_end_.reset();

    BYTE *data = nullptr;
    UINT32 frames = 0;
    DWORD flags = 0;
    while (packets_->GetBuffer(&data, &frames, &flags, nullptr, nullptr) == S_OK && frames > 0) {
        if (FAILED(packets_->ReleaseBuffer(frames)))
            break;
    }
}
