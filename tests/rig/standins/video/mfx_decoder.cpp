// libmfxhw64.dll: the decoder.

#include "mfx.h"

namespace {

std::span<const uint8_t> bytes_of(const mfxBitstream &bitstream)
{
    REQUIRE(bitstream.DataFlag == MFX_BITSTREAM_COMPLETE_FRAME);
    REQUIRE(bitstream.DataOffset + bitstream.DataLength <= bitstream.MaxLength);
    return {bitstream.Data + bitstream.DataOffset, bitstream.DataLength};
}

mfxU32 fourcc_of(const PictureFormat &format)
{
    if (format.yuv444)
        return format.ten_bit ? MFX_FOURCC_Y410 : MFX_FOURCC_AYUV;
    return format.ten_bit ? MFX_FOURCC_P010 : MFX_FOURCC_NV12;
}

void write_picture(const SoftDecoder &decoder, const PictureFormat &format, mfxFrameSurface1 &surface)
{
    const mfxFrameData &data = surface.Data;
    const size_t pitch = data.PitchHigh << 16 | data.PitchLow;
    REQUIRE(surface.Info.FourCC == fourcc_of(format));
    REQUIRE(surface.Info.Width == format.coded_width && surface.Info.Height == format.coded_height);

    if (!format.yuv444) {
        REQUIRE(data.UV == data.Y + pitch * format.coded_height && surface.Info.Shift == format.ten_bit);
        decoder.write_planes(data.Y, pitch);
    } else if (format.ten_bit) {
        decoder.write_packed(reinterpret_cast<uint8_t *>(data.Y410), pitch);
    } else {
        REQUIRE(data.U == data.V + 1 && data.Y == data.V + 2 && data.A == data.V + 3);
        decoder.write_packed(data.V, pitch);
    }
}

} // namespace

EXPORT mfxStatus MFXVideoDECODE_Query(Session *, mfxVideoParam *in, mfxVideoParam *out)
{
    if (!in)
        return out->mfx.CodecId == MFX_CODEC_HEVC && fault(0, "no_h265") ? MFX_ERR_UNSUPPORTED : MFX_ERR_NONE;
    REQUIRE(in == out && in->IOPattern == MFX_IOPATTERN_OUT_SYSTEM_MEMORY);
    return mfx_fault();
}

EXPORT mfxStatus MFXVideoDECODE_DecodeHeader(Session *, mfxBitstream *bitstream, mfxVideoParam *video)
{
    const auto format = SoftDecoder{video->mfx.CodecId == MFX_CODEC_HEVC}.decode(bytes_of(*bitstream));
    if (!format)
        return MFX_ERR_MORE_DATA;

    mfxFrameInfo &info = video->mfx.FrameInfo;
    info.FourCC = fourcc_of(*format);
    info.Width = static_cast<mfxU16>(format->coded_width);
    info.Height = static_cast<mfxU16>(format->coded_height);
    info.CropW = static_cast<mfxU16>(format->width);
    info.CropH = static_cast<mfxU16>(format->height);
    extension<mfxExtVideoSignalInfo>(*video, MFX_EXTBUFF_VIDEO_SIGNAL_INFO).VideoFullRange = format->full_range;
    return mfx_fault();
}

EXPORT mfxStatus MFXVideoDECODE_QueryIOSurf(Session *, mfxVideoParam *, mfxFrameAllocRequest *request)
{
    request->NumFrameMin = request->NumFrameSuggested = 2;
    return mfx_fault();
}

EXPORT mfxStatus MFXVideoDECODE_Init(Session *session, mfxVideoParam *video)
{
    REQUIRE(video->IOPattern == MFX_IOPATTERN_OUT_SYSTEM_MEMORY);
    if (const mfxStatus result = mfx_fault())
        return result;
    session->decoder.emplace(video->mfx.CodecId == MFX_CODEC_HEVC);
    return MFX_ERR_NONE;
}

// Every other call keeps the surface that it is given and asks for another.
EXPORT mfxStatus MFXVideoDECODE_DecodeFrameAsync(Session *session, mfxBitstream *bitstream, mfxFrameSurface1 *work,
                                                 mfxFrameSurface1 **picture, mfxSyncPoint *point)
{
    REQUIRE(session->decoder && !work->Data.Locked);
    if (const mfxStatus result = mfx_fault())
        return result;
    if ((session->asked_for_surface ^= true)) {
        session->lock(work);
        return MFX_ERR_MORE_SURFACE;
    }

    const auto format = session->decoder->decode(bytes_of(*bitstream));
    bitstream->DataOffset += std::exchange(bitstream->DataLength, 0);
    if (!format)
        return MFX_ERR_MORE_DATA;
    write_picture(*session->decoder, *format, *session->locked);
    *picture = session->locked;
    *point = session->sync_point();
    return MFX_ERR_NONE;
}

EXPORT mfxStatus MFXVideoDECODE_Close(Session *session)
{
    REQUIRE(session->decoder);
    session->lock(nullptr);
    session->decoder.reset();
    return MFX_ERR_NONE;
}
