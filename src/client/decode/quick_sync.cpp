// Decoding on Intel adapters, into surfaces in system memory.
#include "client/decode/backend.h"
#include "core/log.h"
#include "core/os.h"
#include "core/status.h"
#include "media/mfx_session.h"
#include "tesqua/time.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int ATTEMPTS_MAX = 10;
constexpr mfxU16 PROBE_WIDTH = 1920;
constexpr mfxU16 PROBE_HEIGHT = 1088;

struct SurfaceFormat {
    mfxU32 fourcc;
    const char *name;
    FrameFormat format;
    FrameChroma chroma;
    uint32_t pixel_size; // in the first plane
};

constexpr SurfaceFormat SURFACE_FORMATS[] = {
    {MFX_FOURCC_NV12, "NV12", FrameFormat::Nv12, FrameChroma::Yuv420, 1},
    {MFX_FOURCC_P010, "P010", FrameFormat::P016, FrameChroma::Yuv420, 2},
    {MFX_FOURCC_AYUV, "AYUV", FrameFormat::Ayuv, FrameChroma::Yuv444, 4},
    {MFX_FOURCC_Y410, "Y410", FrameFormat::Y410, FrameChroma::Yuv444, 4},
};

struct Surface : mfxFrameSurface1 {
    std::unique_ptr<mfxU8[]> planes;
};

struct MfxDecoder {
    ~MfxDecoder()
    {
        if (initialised)
            MFXVideoDECODE_Close(session);
    }

    std::vector<Surface> surfaces;
    size_t next_surface = 0;
    FrameHeader header{}; // all but the visible size
    bool initialised = false;
    MfxSession session; // closed before the surfaces go
};

bool mfx_shared_init(MfxSession &session)
{
    const mfxStatus result = mfx_open(session, os_is_win8_or_later() ? MFX_IMPL_VIA_D3D11 : MFX_IMPL_VIA_ANY);
    if (result != MFX_ERR_NONE)
        mfx_log_open_failure(result);
    return result == MFX_ERR_NONE;
}

// The runtime only reads the bytes.
mfxBitstream wrap(Bytes unit)
{
    mfxBitstream bitstream{};
    bitstream.Data = const_cast<mfxU8 *>(unit.data());
    bitstream.DataLength = bitstream.MaxLength = static_cast<mfxU32>(unit.size());
    bitstream.DataFlag = MFX_BITSTREAM_COMPLETE_FRAME;
    return bitstream;
}

// Logs a step of the initialisation that the runtime refused. A warning is no refusal.
bool refused(mfxStatus result, const char *call, int line = __builtin_LINE())
{
    if (result < MFX_ERR_NONE)
        log_failure(call, result, "mfx_init", line);
    return result < MFX_ERR_NONE;
}

bool read_header(MfxDecoder &decoder, Bytes unit, NalCodec codec, mfxVideoParam &video)
{
    auto signal = mfx_extension<mfxExtVideoSignalInfo>(MFX_EXTBUFF_VIDEO_SIGNAL_INFO);
    mfxExtBuffer *extension = &signal.Header;
    mfxBitstream bitstream = wrap(unit);
    video.mfx.CodecId = codec == NalCodec::H265 ? MFX_CODEC_HEVC : MFX_CODEC_AVC;
    video.ExtParam = &extension;
    video.NumExtParam = 1;
    const mfxStatus result = MFXVideoDECODE_DecodeHeader(decoder.session, &bitstream, &video);

    video.ExtParam = nullptr;
    video.NumExtParam = 0;
    video.IOPattern = MFX_IOPATTERN_OUT_SYSTEM_MEMORY;
    if (video.mfx.FrameInfo.FourCC == MFX_FOURCC_P010)
        video.mfx.FrameInfo.Shift = 1; // The renderer expects the value in the upper bits.
    decoder.header.full_range = signal.VideoFullRange != 0;
    return !refused(result, "MFXVideoDECODE_DecodeHeader");
}

Surface make_surface(const mfxFrameInfo &info, const SurfaceFormat &format, size_t size)
{
    Surface surface{{}, std::make_unique<mfxU8[]>(size)};
    surface.Info = info;
    mfxFrameData &data = surface.Data;
    mfxU8 *base = surface.planes.get();

    const uint32_t pitch = info.Width * format.pixel_size;
    data.PitchHigh = static_cast<mfxU16>(pitch >> 16);
    data.PitchLow = static_cast<mfxU16>(pitch);
    if (format.fourcc == MFX_FOURCC_AYUV) {
        data.V = base;
        data.U = base + 1;
        data.Y = base + 2;
        data.A = base + 3;
    } else if (format.fourcc == MFX_FOURCC_Y410) {
        data.Y = data.U = data.V = data.A = base;
    } else {
        data.Y = base;
        data.UV = base + size_t{pitch} * info.Height;
        data.V = data.UV + format.pixel_size;
    }
    return surface;
}

int32_t start_decoding(MfxDecoder &decoder, mfxVideoParam &video, const SurfaceFormat &format)
{
    const mfxFrameInfo &info = video.mfx.FrameInfo;
    const uint64_t first_plane = uint64_t{info.Width} * info.Height * format.pixel_size;
    const uint64_t size = format.chroma == FrameChroma::Yuv420 ? first_plane * 3 / 2 : first_plane;
    if (size > sizeof DecodedFrame::planes)
        return MORVEK_ERR_DECODER_PICTURE_SIZE;

    mfxFrameAllocRequest request{};
    if (refused(MFXVideoDECODE_QueryIOSurf(decoder.session, &video, &request), "MFXVideoDECODE_QueryIOSurf") ||
        refused(MFXVideoDECODE_Init(decoder.session, &video), "MFXVideoDECODE_Init"))
        return MORVEK_ERR_CODEC_INIT;
    decoder.initialised = true;

    while (decoder.surfaces.size() < 2u * request.NumFrameSuggested)
        decoder.surfaces.push_back(make_surface(info, format, size));
    decoder.header.format = format.format;
    decoder.header.chroma = format.chroma;
    decoder.header.plane_bytes = static_cast<uint32_t>(size);
    decoder.header.pitch = info.Width;
    decoder.header.rows = info.Height;
    return MORVEK_OK;
}

int32_t mfx_init(void **state, const VideoPacket &packet, NalCodec codec)
{
    auto decoder = std::make_unique<MfxDecoder>();
    if (!mfx_shared_init(decoder->session))
        return MORVEK_ERR_CODEC_INIT;

    mfxVersion version{};
    MFXQueryVersion(decoder->session, &version);
    log_setting("mfx_sdk", (std::to_string(version.Major) + '.' + std::to_string(version.Minor)).c_str());

    mfxVideoParam video{};
    if ((codec == NalCodec::H265 && refused(mfx_load_hevc_decoder(decoder->session), "MFXVideoUSER_Load")) ||
        !read_header(*decoder, packet.data, codec, video) ||
        refused(MFXVideoDECODE_Query(decoder->session, &video, &video), "MFXVideoDECODE_Query"))
        return MORVEK_ERR_CODEC_INIT;

    const auto *format = std::ranges::find(SURFACE_FORMATS, video.mfx.FrameInfo.FourCC, &SurfaceFormat::fourcc);
    if (format == std::end(SURFACE_FORMATS))
        return log_failure("Unsupported frame pixel format", MORVEK_ERR_DECODER_FORMAT);
    if (const int32_t status = start_decoding(*decoder, video, *format))
        return status;

    decoder_log_hardware("intel", codec);
    decoder_log_format(format->name, decoder->header.full_range);
    *state = decoder.release();
    return MORVEK_OK;
}

// In turn, passing over those that the runtime still refers to.
Surface *next_free_surface(MfxDecoder &decoder)
{
    for (size_t tried = 0; tried < decoder.surfaces.size(); tried++) {
        Surface &surface = decoder.surfaces[decoder.next_surface++ % decoder.surfaces.size()];
        if (!surface.Data.Locked)
            return &surface;
    }
    return nullptr;
}

int32_t submit(MfxDecoder &decoder, Bytes unit, mfxFrameSurface1 *&picture, mfxSyncPoint &done)
{
    mfxBitstream bitstream = wrap(unit);
    for (int attempt = 0; attempt < ATTEMPTS_MAX; attempt++) {
        Surface *work = next_free_surface(decoder);
        if (!work)
            break;

        switch (const mfxStatus result =
                    MFXVideoDECODE_DecodeFrameAsync(decoder.session, &bitstream, work, &picture, &done)) {
        case MFX_WRN_VIDEO_PARAM_CHANGED:
            app_log(LOG_DEBUG, "MFXVideoDECODE_DecodeFrameAsync=MFX_WRN_VIDEO_PARAM_CHANGED");
            [[fallthrough]];
        case MFX_ERR_NONE:
            if (done)
                return MORVEK_OK;
            app_log(LOG_DEBUG, "SyncPoint is NULL");
            break;
        case MFX_ERR_MORE_SURFACE:
            break;
        case MFX_WRN_DEVICE_BUSY:
            TSQ_Sleep(1);
            break;
        case MFX_ERR_MORE_DATA:
            return log_failure(MORVEK_WRN_DECODE_WAITING, "mfx_decode_frame");
        default:
            log_failure("MFXVideoDECODE_DecodeFrameAsync", result, "mfx_decode_frame");
            return MORVEK_ERR_CODEC_FRAME;
        }
    }
    return log_failure(MORVEK_ERR_CODEC_FRAME, "mfx_decode_frame");
}

int32_t mfx_decode_frame(void *state, Bytes unit, DecodedFrame &frame)
{
    auto &decoder = *static_cast<MfxDecoder *>(state);
    mfxFrameSurface1 *picture = nullptr;
    mfxSyncPoint done = nullptr;
    if (const int32_t status = submit(decoder, unit, picture, done))
        return status;

    const mfxStatus result = MFXVideoCORE_SyncOperation(decoder.session, done, MFX_INFINITE);
    if (result == MFX_ERR_DEVICE_FAILED || result == MFX_ERR_DEVICE_LOST || result == MFX_ERR_GPU_HANG)
        return MORVEK_WRN_DECODE_LOST;
    if (result != MFX_ERR_NONE) {
        log_failure("MFXVideoCORE_SyncOperation", result);
        return MORVEK_ERR_CODEC_FRAME;
    }

    frame.header = decoder.header;
    frame.header.width = std::min<uint32_t>(picture->Info.CropW, decoder.header.pitch);
    frame.header.height = std::min<uint32_t>(picture->Info.CropH, decoder.header.rows);
    std::memcpy(frame.planes, static_cast<Surface *>(picture)->planes.get(), frame.header.plane_bytes);
    return MORVEK_OK;
}

void mfx_destroy(void *state)
{
    delete static_cast<MfxDecoder *>(state);
}

bool accepts_hevc(mfxSession session, mfxU32 fourcc)
{
    const bool yuv444 = fourcc != MFX_FOURCC_NV12;
    mfxVideoParam video{};
    video.IOPattern = MFX_IOPATTERN_OUT_SYSTEM_MEMORY;
    video.mfx.CodecId = MFX_CODEC_HEVC;
    video.mfx.CodecProfile = yuv444 ? MFX_PROFILE_HEVC_REXT : MFX_PROFILE_HEVC_MAIN;

    mfxFrameInfo &info = video.mfx.FrameInfo;
    info.FourCC = fourcc;
    info.ChromaFormat = yuv444 ? MFX_CHROMAFORMAT_YUV444 : MFX_CHROMAFORMAT_YUV420;
    info.BitDepthLuma = info.BitDepthChroma = fourcc == MFX_FOURCC_Y410 ? 10 : 8;
    info.Width = PROBE_WIDTH;
    info.Height = PROBE_HEIGHT;
    return mfx_accepted(MFXVideoDECODE_Query(session, &video, &video));
}

void mfx_caps(DecoderCaps &h264, DecoderCaps &h265)
{
    MfxSession session;
    h264.supported = mfx_shared_init(session);
    h265.supported =
        h264.supported && mfx_load_hevc_decoder(session) == MFX_ERR_NONE && accepts_hevc(session, MFX_FOURCC_NV12);
    h265.yuv444 = h265.supported && accepts_hevc(session, MFX_FOURCC_AYUV);
    h265.ten_bit = h265.yuv444 && accepts_hevc(session, MFX_FOURCC_Y410);
}

} // namespace

constinit const DecoderFuncs INTEL_DECODER{mfx_init, mfx_decode_frame, mfx_destroy, mfx_caps};
