// libmfxhw64.dll: the encoder.

#include "mfx.h"

namespace {

constexpr mfxU16 SURFACES = 3;

uint32_t multiplier_of(const mfxInfoMFX &mfx)
{
    return std::max<mfxU16>(mfx.BRCParamMultiplier, 1);
}

void keep(Session &session, const mfxVideoParam &video)
{
    const mfxInfoMFX &mfx = video.mfx;
    const auto &options = extension<mfxExtCodingOption2>(video, MFX_EXTBUFF_CODING_OPTION2);
    REQUIRE(options.BitrateLimit == MFX_CODINGOPTION_OFF && options.RepeatPPS == MFX_CODINGOPTION_OFF);
    REQUIRE(video.AsyncDepth == 1 && video.IOPattern == MFX_IOPATTERN_IN_VIDEO_MEMORY && mfx.GopRefDist == 1);
    report("encoder", {{"target_kbps", mfx.TargetKbps * multiplier_of(mfx)},
                       {"max_kbps", mfx.MaxKbps * multiplier_of(mfx)},
                       {"buffer_kb", mfx.BufferSizeInKB * multiplier_of(mfx)}});
    session.video = video;
}

mfxU32 fourcc_of(ID3D11Texture2D *texture)
{
    const DXGI_FORMAT format = describe(texture).Format;
    if (format == DXGI_FORMAT_NV12)
        return MFX_FOURCC_NV12;
    return format == DXGI_FORMAT_R10G10B10A2_UNORM ? MFX_FOURCC_A2RGB10 : MFX_FOURCC_RGB4;
}

} // namespace

EXPORT mfxStatus MFXVideoENCODE_Query(Session *, mfxVideoParam *in, mfxVideoParam *out)
{
    REQUIRE(in == out && in->mfx.FrameInfo.Width % 16 == 0 && in->mfx.FrameInfo.Height % 16 == 0);
    return in->mfx.CodecId == MFX_CODEC_HEVC && !encodes_h265() ? MFX_ERR_UNSUPPORTED : mfx_fault();
}

EXPORT mfxStatus MFXVideoENCODE_QueryIOSurf(Session *, mfxVideoParam *, mfxFrameAllocRequest *request)
{
    request->NumFrameMin = request->NumFrameSuggested = SURFACES;
    return mfx_fault();
}

EXPORT mfxStatus MFXVideoENCODE_Init(Session *session, mfxVideoParam *video)
{
    const mfxInfoMFX &mfx = video->mfx;
    const mfxFrameInfo &info = mfx.FrameInfo;
    const auto &options = extension<mfxExtCodingOption>(*video, MFX_EXTBUFF_CODING_OPTION);
    const auto &target = extension<mfxExtCodingOption3>(*video, MFX_EXTBUFF_CODING_OPTION3);
    REQUIRE(options.NalHrdConformance == MFX_CODINGOPTION_OFF && options.AUDelimiter == MFX_CODINGOPTION_OFF);
    REQUIRE(info.ChromaFormat == (info.FourCC == MFX_FOURCC_NV12 ? MFX_CHROMAFORMAT_YUV420 : MFX_CHROMAFORMAT_YUV444));
    REQUIRE(info.PicStruct == MFX_PICSTRUCT_PROGRESSIVE && info.FrameRateExtD == 1 && session->device);
    if (const mfxStatus result = mfx_fault(); result < MFX_ERR_NONE)
        return result;

    mfxFrameAllocRequest request{.Info = info};
    mfxFrameAllocResponse response{};
    session->allocator.Alloc(session->allocator.pthis, &request, &response);
    REQUIRE(response.NumFrameActual == SURFACES);

    keep(*session, *video);
    report("encoder", {{"h265", mfx.CodecId == MFX_CODEC_HEVC}, {"usage", mfx.TargetUsage}, {"gop", mfx.GopPicSize}});
    report("encoder", {{"mode", mfx.RateControlMethod}, {"slices", mfx.NumSlice}, {"low_power", mfx.LowPower}});
    report("encoder", {{"chroma", target.TargetChromaFormatPlus1 - 1}, {"depth", target.TargetBitDepthLuma}});
    const EncoderSettings settings{
        .width = info.CropW,
        .height = info.CropH,
        .fps = info.FrameRateExtN,
        .bits_per_second = mfx.MaxKbps * multiplier_of(mfx) * 1000,
        .buffer_bits = mfx.BufferSizeInKB * multiplier_of(mfx) * 8000,
        .idr_period = mfx.GopPicSize,
        .h265 = mfx.CodecId == MFX_CODEC_HEVC,
    };
    session->encoder.emplace(session->device, settings);
    return mfx_fault();
}

EXPORT mfxStatus MFXVideoENCODE_GetVideoParam(Session *session, mfxVideoParam *video)
{
    REQUIRE(session->encoder && video->NumExtParam == 0);
    *video = session->video;
    video->ExtParam = nullptr;
    video->NumExtParam = 0;
    return MFX_ERR_NONE;
}

EXPORT mfxStatus MFXVideoENCODE_Reset(Session *session, mfxVideoParam *video)
{
    if (const mfxStatus result = mfx_fault())
        return result;
    keep(*session, *video);
    session->encoder->set_bitrate(video->mfx.MaxKbps * multiplier_of(video->mfx) * 1000);
    return MFX_ERR_NONE;
}

EXPORT mfxStatus MFXVideoENCODE_EncodeFrameAsync(Session *session, mfxEncodeCtrl *control, mfxFrameSurface1 *surface,
                                                 mfxBitstream *bitstream, mfxSyncPoint *point)
{
    mfxHDLPair handle{&handle, &handle};
    session->allocator.GetHDL(session->allocator.pthis, surface->Data.MemId, &handle.first);
    auto *texture = static_cast<ID3D11Texture2D *>(handle.first);
    REQUIRE(!handle.second && !surface->Data.Locked && bitstream->DataLength == 0);
    REQUIRE(surface->Info.FourCC == fourcc_of(texture) && surface->Info.FourCC == session->video.mfx.FrameInfo.FourCC);
    // A busy device takes nothing; any other warning is of a frame that was taken, and comes with its sync point.
    const mfxStatus result = mfx_fault();
    if (result < MFX_ERR_NONE || result == MFX_WRN_DEVICE_BUSY)
        return result;

    constexpr mfxU16 KEY_FRAME = MFX_FRAMETYPE_I | MFX_FRAMETYPE_IDR | MFX_FRAMETYPE_REF;
    REQUIRE(!control || control->FrameType == KEY_FRAME);
    session->unit = session->encoder->encode(texture, control != nullptr);
    if (session->unit.size() > bitstream->MaxLength)
        return MFX_ERR_NOT_ENOUGH_BUFFER;
    report("frame", {{"texture", reinterpret_cast<intptr_t>(texture)}});
    session->lock(surface);
    session->bitstream = bitstream;
    *point = session->sync_point();
    return result;
}

EXPORT mfxStatus MFXVideoENCODE_Close(Session *session)
{
    REQUIRE(session->encoder);
    session->lock(nullptr);
    session->encoder.reset();
    return MFX_ERR_NONE;
}
