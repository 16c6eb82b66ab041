// What the software encoder and decoder share of Media Foundation. "mfplat.dll" is loaded at run time, because some
// editions of Windows come without it. Failures are logged at the debug level.
#pragma once

#include "tesqua/win32.h"

#include <mfapi.h>
#include <mferror.h>
#include <mftransform.h>

#include <cstdint>
#include <vector>

inline void mf_shut_down(decltype(&MFShutdown) shutdown)
{
    shutdown();
}

// Joins the thread that makes it to a COM apartment and starts Media Foundation, so it is destroyed on that thread,
// and after everything it made: declare it first. It shuts Media Foundation down, unloads it and leaves the apartment,
// in that order.
struct MediaFoundation {
    ComScope com{COINIT_APARTMENTTHREADED};
    UniqueModule library;
    Unique<decltype(&MFShutdown), mf_shut_down> started; // Holds MFShutdown once MFStartup has succeeded.
    decltype(&MFCreateMemoryBuffer) create_memory_buffer = nullptr;
    decltype(&MFCreateMediaType) create_media_type = nullptr;
    decltype(&MFCreateSample) create_sample = nullptr;
    decltype(&MFTEnumEx) enumerate_transforms = nullptr;
};

// Comes before everything else here: loads Media Foundation and starts it.
bool mf_load(MediaFoundation &mf);

enum class MfDirection {
    Encode, // NV12 to H.264
    Decode, // H.264 to NV12
};

// The system's first synchronous transform, in low-latency mode; null when there is none.
ComPtr<IMFTransform> mf_create_h264_transform(const MediaFoundation &mf, MfDirection direction);

// A video type with only its subtype set; null on failure.
ComPtr<IMFMediaType> mf_create_video_type(const MediaFoundation &mf, const GUID &subtype);

// Sets a size or a ratio.
HRESULT mf_set_pair(IMFAttributes *attributes, const GUID &key, uint32_t first, uint32_t second);

// A sample with its one memory buffer, made once and used for frame after frame.
struct MfSample {
    ComPtr<IMFSample> sample;
    ComPtr<IMFMediaBuffer> buffer;
    uint32_t capacity = 0;
};

// A failure leaves `sample` as it was.
bool mf_create_sample(const MediaFoundation &mf, uint32_t capacity, MfSample &sample);

// The input samples of one transform. ProcessInput lets a transform hold a sample until it has done with it, unless it
// reports MFT_INPUT_STREAM_DOES_NOT_ADDREF, so a sample is used again only once the transform has let go of it.
struct MfInputPool {
    static constexpr size_t SAMPLES_MAX = 4;
    bool held_by_transform = true;
    uint32_t capacity = 0;
    std::vector<MfSample> samples;
};

// Asks the transform whether it holds its input, and makes the first sample.
bool mf_input_pool_create(const MediaFoundation &mf, IMFTransform *transform, uint32_t capacity, MfInputPool &pool);

// A sample that the transform does not hold, made if need be; null when SAMPLES_MAX are all held, or none can be made.
MfSample *mf_input_pool_take(const MediaFoundation &mf, MfInputPool &pool);

// Empties `output` and has the transform fill it. `status` receives the MFT_OUTPUT_DATA_BUFFER flags. Logs nothing.
HRESULT mf_process_output(IMFTransform *transform, const MfSample &output, DWORD *status = nullptr);
