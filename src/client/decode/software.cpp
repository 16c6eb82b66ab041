// The system's own H.264 decoder, through Media Foundation: 8-bit 4:2:0 only, but always there.
#include "client/decode/backend.h"
#include "core/log.h"
#include "core/os.h"
#include "core/status.h"
#include "media/media_foundation.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr uint32_t INITIAL_WIDTH = 1920;
constexpr uint32_t INITIAL_HEIGHT = 1080;
constexpr int FORMAT_CHANGES_MAX = 4; // for one access unit

struct SoftwareDecoder {
    MediaFoundation mf;
    MfInputPool input;
    MfSample output;
    ComPtr<IMFTransform> transform;
    FrameHeader header{
        .format = FrameFormat::Nv12,
        .rotation = FrameRotation::Unspecified,
        .chroma = FrameChroma::Yuv420,
        .plane_bytes = 0,
        .width = INITIAL_WIDTH,
        .height = INITIAL_HEIGHT,
        .pitch = INITIAL_WIDTH,
        .rows = INITIAL_HEIGHT,
        .full_range = false,
        .ten_bit = false,
    };
};

bool set_initial_types(SoftwareDecoder &decoder)
{
    const ComPtr<IMFMediaType> input = mf_create_video_type(decoder.mf, MFVideoFormat_H264);
    const ComPtr<IMFMediaType> output = mf_create_video_type(decoder.mf, MFVideoFormat_NV12);
    return input && output && succeeded(decoder.transform->SetInputType(0, input, 0), "IMFTransform_SetInputType") &&
           succeeded(mf_set_pair(output, MF_MT_FRAME_SIZE, INITIAL_WIDTH, INITIAL_HEIGHT), "MFSetAttributeSize") &&
           succeeded(decoder.transform->SetOutputType(0, output, 0), "IMFTransform_SetOutputType");
}

int32_t mft_init(void **state, const VideoPacket &, NalCodec)
{
    if (!os_is_win8_or_later())
        return MORVEK_ERR_CODEC_INIT;

    auto decoder = std::make_unique<SoftwareDecoder>();
    if (!mf_load(decoder->mf))
        return MORVEK_ERR_CODEC_INIT;
    decoder->transform = mf_create_h264_transform(decoder->mf, MfDirection::Decode);
    if (!decoder->transform ||
        !mf_input_pool_create(decoder->mf, decoder->transform, VIDEO_FRAME_MAX, decoder->input) ||
        !set_initial_types(*decoder))
        return MORVEK_ERR_CODEC_INIT;

    *state = decoder.release();
    return MORVEK_OK;
}

bool submit(SoftwareDecoder &decoder, Bytes unit)
{
    if (unit.size() > VIDEO_FRAME_MAX) {
        app_log(LOG_DEBUG, "Frame size is too large (%d)", static_cast<int>(unit.size()));
        return false;
    }

    const MfSample *input = mf_input_pool_take(decoder.mf, decoder.input);
    if (!input)
        return false;
    IMFMediaBuffer *buffer = input->buffer;
    BYTE *data = nullptr;
    if (!succeeded(buffer->Lock(&data, nullptr, nullptr), "IMFMediaBuffer_Lock"))
        return false;
    std::memcpy(data, unit.data(), unit.size());
    return succeeded(buffer->Unlock(), "IMFMediaBuffer_Unlock") &&
           succeeded(buffer->SetCurrentLength(static_cast<DWORD>(unit.size())), "IMFMediaBuffer_SetCurrentLength") &&
           succeeded(decoder.transform->ProcessInput(0, input->sample, 0), "IMFTransform_ProcessInput");
}

bool follow_format_change(SoftwareDecoder &decoder)
{
    ComPtr<IMFMediaType> type;
    UINT64 size = 0;
    if (!succeeded(decoder.transform->GetOutputAvailableType(0, 0, type.put()),
                   "IMFTransform_GetOutputAvailableType") ||
        !succeeded(type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12), "IMFMediaType_SetGUID") ||
        !succeeded(decoder.transform->SetOutputType(0, type, 0), "IMFTransform_SetOutputType") ||
        !succeeded(type->GetUINT64(MF_MT_FRAME_SIZE, &size), "IMFMediaType_GetUINT64"))
        return false;

    FrameHeader &header = decoder.header;
    header.width = header.pitch = static_cast<uint32_t>(size >> 32);
    header.height = header.rows = static_cast<uint32_t>(size);

    MFVideoArea visible{};
    if (SUCCEEDED(type->GetBlob(MF_MT_MINIMUM_DISPLAY_APERTURE, reinterpret_cast<UINT8 *>(&visible), sizeof visible,
                                nullptr))) {
        header.width = std::min<uint32_t>(visible.Area.cx, header.pitch);
        header.height = std::min<uint32_t>(visible.Area.cy, header.rows);
    }

    UINT32 range = MFNominalRange_Unknown;
    type->GetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, &range);
    header.full_range = range == MFNominalRange_0_255;
    return true;
}

uint64_t picture_size(const FrameHeader &header)
{
    return uint64_t{header.pitch} * header.rows * 3 / 2;
}

// The output buffer grows with the pictures, since the system may make all of it resident.
int32_t make_room(SoftwareDecoder &decoder)
{
    MFT_OUTPUT_STREAM_INFO info{};
    decoder.transform->GetOutputStreamInfo(0, &info);
    if (picture_size(decoder.header) > sizeof DecodedFrame::planes)
        return MORVEK_ERR_DECODER_PICTURE_SIZE;
    const auto size = std::max<uint32_t>(picture_size(decoder.header), info.cbSize);
    if (size > decoder.output.capacity && !mf_create_sample(decoder.mf, size, decoder.output))
        return MORVEK_ERR_CODEC_FRAME;
    return MORVEK_OK;
}

int32_t copy_picture(SoftwareDecoder &decoder, DecodedFrame &frame)
{
    IMFMediaBuffer *buffer = decoder.output.buffer;
    BYTE *data = nullptr;
    DWORD length = 0;
    if (!succeeded(buffer->Lock(&data, nullptr, &length), "IMFMediaBuffer_Lock"))
        return MORVEK_ERR_CODEC_FRAME;
    const ScopeExit unlock{[buffer] { buffer->Unlock(); }};

    // The renderer reads as much as the header describes.
    const uint64_t size = picture_size(decoder.header);
    if (size > length)
        return MORVEK_ERR_CODEC_FRAME;

    frame.header = decoder.header;
    frame.header.plane_bytes = static_cast<uint32_t>(size);
    std::memcpy(frame.planes, data, size);
    return MORVEK_OK;
}

int32_t mft_decode(void *state, Bytes unit, DecodedFrame &frame)
{
    auto &decoder = *static_cast<SoftwareDecoder *>(state);
    if (!submit(decoder, unit))
        return MORVEK_ERR_CODEC_FRAME;

    for (int changes = 0; changes <= FORMAT_CHANGES_MAX; changes++) {
        if (const int32_t code = make_room(decoder))
            return code;
        DWORD status = 0;
        const HRESULT result = mf_process_output(decoder.transform, decoder.output, &status);
        if (SUCCEEDED(result))
            return copy_picture(decoder, frame);
        if (result == MF_E_TRANSFORM_NEED_MORE_INPUT)
            return MORVEK_WRN_DECODE_ACCEPTED;

        const bool format_changed =
            result == MF_E_TRANSFORM_STREAM_CHANGE && (status & MFT_OUTPUT_DATA_BUFFER_FORMAT_CHANGE);
        if (!format_changed || !follow_format_change(decoder))
            break;
    }
    return MORVEK_ERR_CODEC_FRAME;
}

void mft_destroy(void *state)
{
    delete static_cast<SoftwareDecoder *>(state);
}

void mft_caps(DecoderCaps &h264, DecoderCaps &)
{
    h264.supported = true;
}

} // namespace

constinit const DecoderFuncs SOFTWARE_DECODER{mft_init, mft_decode, mft_destroy, mft_caps};
