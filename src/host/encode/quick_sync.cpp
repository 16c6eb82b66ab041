// H.264 and H.265 on Intel adapters. The memory id of an input surface is the captured texture itself.

#include "core/log.h"
#include "core/status.h"
#include "host/encode/back_ends.h"
#include "media/mfx_session.h"
#include "tesqua/time.h"
#include "tesqua/win32.h"

#include <d3d11.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Versions of the runtime's interface, major and minor.
constexpr mfxVersion WITH_RGB_INPUT{{.Minor = 16, .Major = 1}};
constexpr mfxVersion WITH_Y410{{.Minor = 27, .Major = 1}};

constexpr mfxU16 BUFFER_SIZE_KB = 512;
constexpr uint32_t SIZE_ALIGNMENT = 16;
constexpr uint32_t PROBE_FPS = 60;
constexpr int SUBMISSIONS_MAX = 12;

struct HevcCaps {
    bool supported = false;
    bool yuv444 = false;
    bool ten_bit = false;
};

struct MfxEncoder {
    ~MfxEncoder()
    {
        if (initialised)
            MFXVideoENCODE_Close(session);
    }

    bool initialised = false;
    bool hevc = false;
    bool yuv444 = false;
    bool ten_bit = false;
    bool key_frame = false; // Asked for the next picture.

    mfxFrameAllocator allocator{};
    mfxFrameAllocResponse response{};
    std::vector<mfxFrameSurface1> surfaces;
    std::unique_ptr<mfxU8[]> unit;
    mfxBitstream bitstream{};

    mfxExtCodingOption options = mfx_extension<mfxExtCodingOption>(MFX_EXTBUFF_CODING_OPTION);
    mfxExtCodingOption2 options2 = mfx_extension<mfxExtCodingOption2>(MFX_EXTBUFF_CODING_OPTION2);
    mfxExtCodingOption3 options3 = mfx_extension<mfxExtCodingOption3>(MFX_EXTBUFF_CODING_OPTION3);
    std::array<mfxExtBuffer *, 3> extensions{&options.Header, &options2.Header, &options3.Header};

    MfxSession session; // Closed first: it refers to the rest.
};

// A runtime of a later major version has all that the earlier ones had.
bool at_least(const mfxVersion &version, const mfxVersion &wanted)
{
    return version.Major != wanted.Major ? version.Major > wanted.Major : version.Minor >= wanted.Minor;
}

bool mfxe_is_hardware()
{
    MfxSession session;
    mfxVersion version{};
    return mfx_open(session, MFX_IMPL_VIA_D3D11) == MFX_ERR_NONE &&
           MFXQueryVersion(session, &version) == MFX_ERR_NONE && at_least(version, WITH_RGB_INPUT);
}

mfxFrameInfo frame_info(uint16_t width, uint16_t height, uint32_t fps, mfxU32 fourcc, bool ten_bit)
{
    const auto aligned = [](uint32_t size) {
        return static_cast<mfxU16>((size + SIZE_ALIGNMENT - 1) / SIZE_ALIGNMENT * SIZE_ALIGNMENT);
    };

    mfxFrameInfo info{};
    info.FourCC = fourcc;
    info.ChromaFormat = fourcc == MFX_FOURCC_NV12 ? MFX_CHROMAFORMAT_YUV420 : MFX_CHROMAFORMAT_YUV444;
    info.BitDepthLuma = info.BitDepthChroma = ten_bit ? 10 : 0;
    info.Width = aligned(width);
    info.Height = aligned(height);
    info.CropW = width;
    info.CropH = height;
    info.FrameRateExtN = fps;
    info.FrameRateExtD = 1;
    info.PicStruct = MFX_PICSTRUCT_PROGRESSIVE;
    return info;
}

mfxU16 low_power(const mfxPlatform &platform)
{
    return platform.CodeName >= MFX_PLATFORM_ICELAKE ? MFX_CODINGOPTION_ON : MFX_CODINGOPTION_UNKNOWN;
}

HevcCaps probe_hevc(const CaptureDesc &frame)
{
    MfxSession session;
    mfxVersion version{};
    mfxPlatform platform{};
    if (mfx_open(session, MFX_IMPL_VIA_D3D11) != MFX_ERR_NONE || MFXQueryVersion(session, &version) != MFX_ERR_NONE ||
        MFXVideoCORE_QueryPlatform(session, &platform) != MFX_ERR_NONE)
        return {};

    const auto accepts = [&](mfxU32 fourcc) {
        mfxVideoParam video{};
        video.mfx.CodecId = MFX_CODEC_HEVC;
        video.mfx.LowPower = low_power(platform);
        video.mfx.FrameInfo = frame_info(frame.width, frame.height, PROBE_FPS, fourcc, fourcc == MFX_FOURCC_Y410);
        return mfx_accepted(MFXVideoENCODE_Query(session, &video, &video));
    };
    if (!accepts(MFX_FOURCC_NV12))
        return {};
    return {
        .supported = true,
        .yuv444 = platform.CodeName >= MFX_PLATFORM_ICELAKE && accepts(MFX_FOURCC_AYUV),
        .ten_bit =
            at_least(version, WITH_Y410) && platform.CodeName >= MFX_PLATFORM_TIGERLAKE && accepts(MFX_FOURCC_Y410),
    };
}

void choose_features(MfxEncoder &encoder, const CaptureDesc &frame, TextureKind kind, const EncoderParams &params)
{
    if (!params.h265 && !params.yuv444 && !params.ten_bit)
        return;

    // The NV12 copy has neither the chroma nor the depth to offer.
    const HevcCaps caps = probe_hevc(frame);
    encoder.yuv444 = params.yuv444 && caps.yuv444 && kind == TextureKind::Captured;
    encoder.ten_bit = params.ten_bit && caps.ten_bit && kind == TextureKind::Captured;
    encoder.hevc = (params.h265 && caps.supported) || encoder.yuv444 || encoder.ten_bit;
}

// The runtime uses the device from threads of its own.
int32_t d3d10_set_mt(ID3D11Device *device)
{
    ComPtr<ID3D10Multithread> multithread;
    if (const HRESULT result = device->QueryInterface(COM_OUT(multithread))) {
        log_failure("ID3D11Device_QueryInterface:ID3D10Multithread", result);
        return MORVEK_ERR_D3D_MULTITHREAD;
    }
    if (multithread->GetMultithreadProtected())
        return MORVEK_OK;
    if (const BOOL result = multithread->SetMultithreadProtected(TRUE)) {
        log_failure("ID3D10Multithread_SetMultithreadProtected", result);
        return MORVEK_ERR_D3D_MULTITHREAD;
    }
    return MORVEK_OK;
}

mfxFrameAllocator texture_allocator(MfxEncoder &encoder)
{
    return {
        .pthis = &encoder,
        .Alloc =
            [](mfxHDL self, mfxFrameAllocRequest *, mfxFrameAllocResponse *response) {
                *response = static_cast<MfxEncoder *>(self)->response;
                return MFX_ERR_NONE;
            },
        .Lock = [](mfxHDL, mfxMemId, mfxFrameData *) { return MFX_ERR_NONE; },
        .Unlock = [](mfxHDL, mfxMemId, mfxFrameData *) { return MFX_ERR_NONE; },
        .GetHDL =
            [](mfxHDL, mfxMemId texture, mfxHDL *handle) {
                // With Direct3D 11 a handle is a pair: the texture and its subresource.
                *reinterpret_cast<mfxHDLPair *>(handle) = {texture, nullptr};
                return MFX_ERR_NONE;
            },
        .Free = [](mfxHDL, mfxFrameAllocResponse *) { return MFX_ERR_NONE; },
    };
}

// Logs a step of the initialisation that the runtime refused, and gives the status that stands for it.
int32_t refused(const char *call, mfxStatus result, int32_t status, int line = __builtin_LINE())
{
    log_failure(call, result, "mfxe_init", line);
    return status;
}

int32_t attach_device(MfxEncoder &encoder, ID3D11Device *device)
{
    if (const int32_t status = d3d10_set_mt(device))
        return status;
    if (const mfxStatus result = MFXVideoCORE_SetHandle(encoder.session, MFX_HANDLE_D3D11_DEVICE, device))
        return refused("MFXVideoCORE_SetHandle", result, MORVEK_ERR_ENCODER_DEVICE);

    encoder.allocator = texture_allocator(encoder);
    if (const mfxStatus result = MFXVideoCORE_SetFrameAllocator(encoder.session, &encoder.allocator))
        return refused("MFXVideoCORE_SetFrameAllocator", result, MORVEK_ERR_ENCODER_COMPONENT);
    return MORVEK_OK;
}

// The rates and sizes have 16 bits each, and one multiplier for all of them.
void set_rate(mfxInfoMFX &mfx, float kbps)
{
    const auto whole = static_cast<uint32_t>(std::clamp<float>(kbps, 0, UINT32_MAX / 1000));
    const uint32_t multiplier = whole / (UINT16_MAX + 1) + 1;
    const uint32_t delay = uint32_t{mfx.InitialDelayInKB} * std::max<mfxU16>(mfx.BRCParamMultiplier, 1);

    mfx.BRCParamMultiplier = static_cast<mfxU16>(multiplier);
    mfx.TargetKbps = mfx.MaxKbps = static_cast<mfxU16>(whole / multiplier);
    mfx.BufferSizeInKB = static_cast<mfxU16>(BUFFER_SIZE_KB / multiplier);
    mfx.InitialDelayInKB = static_cast<mfxU16>(std::min<uint32_t>(delay, BUFFER_SIZE_KB) / multiplier);
}

mfxFrameInfo input_info(const MfxEncoder &encoder, const CaptureDesc &frame, TextureKind kind, uint32_t fps)
{
    if (kind == TextureKind::Nv12)
        return frame_info(frame.width & ~1u, frame.height & ~1u, fps, MFX_FOURCC_NV12, false);
    // The captured texture holds RGB in either depth, and Y410 would declare YUV.
    const mfxU32 fourcc = frame.format == CAPTURE_FORMAT_RGBA10 ? MFX_FOURCC_A2RGB10 : MFX_FOURCC_RGB4;
    return frame_info(frame.width, frame.height, fps, fourcc, encoder.ten_bit);
}

mfxVideoParam mfxe_set_properties(MfxEncoder &encoder, const EncoderParams &params, const mfxFrameInfo &input,
                                  const mfxPlatform &platform)
{
    encoder.options.NalHrdConformance = encoder.options.AUDelimiter = MFX_CODINGOPTION_OFF;
    encoder.options2.BitrateLimit = encoder.options2.RepeatPPS = MFX_CODINGOPTION_OFF;
    encoder.options3.TargetChromaFormatPlus1 = 1 + (encoder.yuv444 ? MFX_CHROMAFORMAT_YUV444 : MFX_CHROMAFORMAT_YUV420);
    encoder.options3.TargetBitDepthLuma = encoder.options3.TargetBitDepthChroma = encoder.ten_bit ? 10 : 0;

    mfxVideoParam video{};
    video.AsyncDepth = 1;
    video.IOPattern = MFX_IOPATTERN_IN_VIDEO_MEMORY;
    video.ExtParam = encoder.extensions.data();
    video.NumExtParam = static_cast<mfxU16>(encoder.extensions.size());
    video.mfx.CodecId = encoder.hevc ? MFX_CODEC_HEVC : MFX_CODEC_AVC;
    video.mfx.LowPower = low_power(platform);
    video.mfx.FrameInfo = input;
    video.mfx.TargetUsage = MFX_TARGETUSAGE_BEST_SPEED;
    video.mfx.RateControlMethod = MFX_RATECONTROL_VBR;
    video.mfx.NumSlice = 1;
    video.mfx.GopPicSize = UINT16_MAX;
    video.mfx.GopRefDist = 1;
    set_rate(video.mfx, std::trunc(params.current_bitrate) * 1000);

    if (const mfxStatus result = MFXVideoENCODE_Query(encoder.session, &video, &video))
        log_failure("MFXVideoENCODE_Query", result);
    return video;
}

// A warning only says that the runtime has adjusted something.
int32_t start_encoding(MfxEncoder &encoder, mfxVideoParam &video)
{
    mfxFrameAllocRequest request{};
    if (const mfxStatus result = MFXVideoENCODE_QueryIOSurf(encoder.session, &video, &request); !mfx_accepted(result))
        return refused("MFXVideoENCODE_QueryIOSurf", result, MORVEK_ERR_ENCODER_SURFACES);

    encoder.response.NumFrameActual = request.NumFrameSuggested;
    encoder.surfaces.resize(request.NumFrameSuggested);
    for (mfxFrameSurface1 &surface : encoder.surfaces)
        surface.Info = video.mfx.FrameInfo;

    const mfxStatus result = MFXVideoENCODE_Init(encoder.session, &video);
    encoder.initialised = result >= MFX_ERR_NONE;
    if (!mfx_accepted(result))
        return refused("MFXVideoENCODE_Init", result, MORVEK_ERR_ENCODER_NONE);

    encoder.unit = std::make_unique_for_overwrite<mfxU8[]>(ENCODER_MAX_OUTPUT);
    encoder.bitstream.Data = encoder.unit.get();
    encoder.bitstream.MaxLength = ENCODER_MAX_OUTPUT;
    return MORVEK_OK;
}

int32_t mfxe_init(void **state, ID3D11Device *device, const CaptureDesc &frame, TextureKind kind, EncoderParams &params)
{
    auto encoder = std::make_unique<MfxEncoder>();
    if (const mfxStatus result = mfx_open(encoder->session, MFX_IMPL_VIA_D3D11)) {
        mfx_log_open_failure(result);
        return MORVEK_ERR_ENCODER_SESSION;
    }
    choose_features(*encoder, frame, kind, params);
    MFXSetPriority(encoder->session, MFX_PRIORITY_HIGH);

    // Asked about its platform before it has a device, a runtime makes one of its own and then refuses ours.
    if (const int32_t status = attach_device(*encoder, device))
        return status;

    mfxPlatform platform{};
    if (MFXVideoCORE_QueryPlatform(encoder->session, &platform) == MFX_ERR_NONE &&
        platform.CodeName == MFX_PLATFORM_UNKNOWN)
        return refused("MFXVideoCORE_QueryPlatform", MFX_ERR_NONE, MORVEK_ERR_ENCODER_PLATFORM);

    const mfxFrameInfo input = input_info(*encoder, frame, kind, params.fps);
    mfxVideoParam video = mfxe_set_properties(*encoder, params, input, platform);
    if (const int32_t status = start_encoding(*encoder, video))
        return status;

    encoder_log_hardware("intel", frame.format, encoder->hevc, false);
    *state = encoder.release();
    return MORVEK_OK;
}

void mfxe_update_bitrate(void *state, const EncoderParams &params)
{
    auto &encoder = *static_cast<MfxEncoder *>(state);
    mfxVideoParam video{};
    if (const mfxStatus result = MFXVideoENCODE_GetVideoParam(encoder.session, &video))
        log_failure("MFXVideoENCODE_GetVideoParam", result);

    mfxExtBuffer *extension = &encoder.options2.Header;
    video.ExtParam = &extension;
    video.NumExtParam = 1;
    set_rate(video.mfx, params.current_bitrate * 1000);
    if (const mfxStatus result = MFXVideoENCODE_Reset(encoder.session, &video); result < MFX_ERR_NONE)
        log_failure("MFXVideoENCODE_Reset", result);
}

void mfxe_release_output(void *state)
{
    static_cast<MfxEncoder *>(state)->bitstream.DataLength = 0;
}

int32_t mfxe_encode(void *state, ID3D11Texture2D *texture, std::span<const uint8_t> &output)
{
    auto &encoder = *static_cast<MfxEncoder *>(state);
    const auto surface = std::ranges::find_if(encoder.surfaces, [](const auto &each) { return !each.Data.Locked; });
    if (surface == encoder.surfaces.end())
        return MORVEK_ERR_ENCODER_INPUT;
    surface->Data.MemId = texture;

    ScopeExit undo{[&] { mfxe_release_output(state); }};
    mfxEncodeCtrl key_frame{.FrameType = MFX_FRAMETYPE_I | MFX_FRAMETYPE_IDR | MFX_FRAMETYPE_REF};
    mfxEncodeCtrl *control = std::exchange(encoder.key_frame, false) ? &key_frame : nullptr;
    mfxSyncPoint done = nullptr;
    for (int submissions = 1;; submissions++) {
        const mfxStatus result =
            MFXVideoENCODE_EncodeFrameAsync(encoder.session, control, &*surface, &encoder.bitstream, &done);
        if (result == MFX_ERR_NONE)
            break;
        log_failure("MFXVideoENCODE_EncodeFrameAsync", result);
        // A warning that comes with a sync point is of a frame that was taken, which must not go in twice.
        if (result > MFX_ERR_NONE && done)
            break;
        if (submissions == SUBMISSIONS_MAX) {
            // Refused every time, so the frame never went in, and a key frame asked for is still to come.
            encoder.key_frame = control != nullptr;
            return MORVEK_ERR_ENCODER_INPUT;
        }
        TSQ_Sleep(1);
    }

    if (const mfxStatus result = MFXVideoCORE_SyncOperation(encoder.session, done, MFX_INFINITE)) {
        log_failure("MFXVideoCORE_SyncOperation", result);
        return MORVEK_ERR_ENCODE;
    }
    if (encoder.bitstream.DataLength > ENCODER_MAX_OUTPUT)
        return MORVEK_ERR_ENCODER_OUTPUT_SIZE;

    undo.dismiss();
    output = {encoder.bitstream.Data, encoder.bitstream.DataLength};
    return MORVEK_OK;
}

bool mfxe_request_key_frame(void *state)
{
    static_cast<MfxEncoder *>(state)->key_frame = true;
    return true;
}

void mfxe_destroy(void **state)
{
    delete static_cast<MfxEncoder *>(std::exchange(*state, nullptr));
}

} // namespace

const EncoderOps ENCODER_QUICK_SYNC = {
    .destroy = mfxe_destroy,
    .init = mfxe_init,
    .update_bitrate = mfxe_update_bitrate,
    .release_output = mfxe_release_output,
    .encode = mfxe_encode,
    .request_key_frame = mfxe_request_key_frame,
    .is_hardware = mfxe_is_hardware,
};
