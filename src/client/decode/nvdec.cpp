// Decoding on NVIDIA adapters. The parser calls back on the calling thread, and a picture is decoded and fetched into
// pinned memory before the call that brought its bytes returns.
#include "client/decode/backend.h"
#include "core/log.h"
#include "core/status.h"
#include "tesqua/win32.h"

#include <ffnvcodec/dynlink_cuda.h>
#include <ffnvcodec/dynlink_nvcuvid.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr unsigned DECODE_SURFACES = 3;
constexpr unsigned ERROR_THRESHOLD = 100; // percent: damaged pictures are decoded too
constexpr int STOP_PARSING = 0;
constexpr int GO_ON = 1;

struct OutputFormat {
    const char *name;
    cudaVideoSurfaceFormat surface;
    FrameFormat format;
    FrameChroma chroma;
    uint32_t sample_size;
};

// By whether the stream has 4:4:4, then by whether it has more than 8 bits.
constexpr OutputFormat OUTPUT_FORMATS[2][2] = {
    {{"NV12", cudaVideoSurfaceFormat_NV12, FrameFormat::Nv12, FrameChroma::Yuv420, 1},
     {"P016", cudaVideoSurfaceFormat_P016, FrameFormat::P016, FrameChroma::Yuv420, 2}},
    {{"I444", cudaVideoSurfaceFormat_YUV444, FrameFormat::Planar8, FrameChroma::Yuv444, 1},
     {"I444_16", cudaVideoSurfaceFormat_YUV444_16Bit, FrameFormat::Planar16, FrameChroma::Yuv444, 2}},
};

// The context is current on the thread that opened it, for as long as this lives.
struct NvRuntime {
    ~NvRuntime()
    {
        if (context)
            destroy_context(context);
    }

    UniqueModule cuda{LoadLibraryW(L"nvcuda.dll")};
    UniqueModule cuvid{cuda ? LoadLibraryW(L"nvcuvid.dll") : nullptr};
    tcuInit *init = nullptr;
    tcuDeviceGet *get_device = nullptr;
    tcuCtxCreate_v2 *create_context = nullptr;
    tcuCtxDestroy_v2 *destroy_context = nullptr;
    tcuMemcpy2D_v2 *copy_2d = nullptr;
    CUresult(CUDAAPI *allocate_pinned)(void **memory, size_t size) = nullptr;
    CUresult(CUDAAPI *free_pinned)(void *memory) = nullptr;
    tcuvidCreateDecoder *create_decoder = nullptr;
    tcuvidDestroyDecoder *destroy_decoder = nullptr;
    tcuvidDecodePicture *decode_picture = nullptr;
    tcuvidCreateVideoParser *create_parser = nullptr;
    tcuvidParseVideoData *parse = nullptr;
    tcuvidDestroyVideoParser *destroy_parser = nullptr;
    tcuvidMapVideoFrame64 *map = nullptr;
    tcuvidUnmapVideoFrame64 *unmap = nullptr;
    CUcontext context = nullptr;
};

struct NvDecoder {
    ~NvDecoder()
    {
        if (decoder)
            runtime.destroy_decoder(decoder);
        if (parser)
            runtime.destroy_parser(parser);
        if (pinned)
            runtime.free_pinned(pinned);
    }

    NvRuntime runtime;
    void *pinned = nullptr;
    CUvideoparser parser = nullptr;
    CUvideodecoder decoder = nullptr;
    unsigned surfaces = DECODE_SURFACES;
    FrameHeader header{};
    size_t row_size = 0;
    int32_t result = MORVEK_OK; // what the callbacks made of the present access unit
};

bool resolve_all(NvRuntime &nv)
{
    return resolve(nv.cuda, "cuInit", nv.init) && resolve(nv.cuda, "cuDeviceGet", nv.get_device) &&
           resolve(nv.cuda, "cuCtxCreate_v2", nv.create_context) &&
           resolve(nv.cuda, "cuCtxDestroy_v2", nv.destroy_context) && resolve(nv.cuda, "cuMemcpy2D_v2", nv.copy_2d) &&
           resolve(nv.cuda, "cuMemAllocHost_v2", nv.allocate_pinned) &&
           resolve(nv.cuda, "cuMemFreeHost", nv.free_pinned) &&
           resolve(nv.cuvid, "cuvidCreateDecoder", nv.create_decoder) &&
           resolve(nv.cuvid, "cuvidDestroyDecoder", nv.destroy_decoder) &&
           resolve(nv.cuvid, "cuvidDecodePicture", nv.decode_picture) &&
           resolve(nv.cuvid, "cuvidCreateVideoParser", nv.create_parser) &&
           resolve(nv.cuvid, "cuvidParseVideoData", nv.parse) &&
           resolve(nv.cuvid, "cuvidDestroyVideoParser", nv.destroy_parser) &&
           resolve(nv.cuvid, "cuvidMapVideoFrame64", nv.map) && resolve(nv.cuvid, "cuvidUnmapVideoFrame64", nv.unmap);
}

int32_t open_runtime(NvRuntime &nv)
{
    if (!nv.cuvid)
        return MORVEK_ERR_DECODER_RUNTIME;

    CUdevice device = 0;
    if (!resolve_all(nv) || nv.init(0) != CUDA_SUCCESS || nv.get_device(&device, 0) != CUDA_SUCCESS ||
        nv.create_context(&nv.context, 0, device) != CUDA_SUCCESS)
        return MORVEK_ERR_DECODER_NONE;
    return MORVEK_OK;
}

bool failed(CUresult result, const char *call, const char *function = __builtin_FUNCTION(), int line = __builtin_LINE())
{
    if (result != CUDA_SUCCESS)
        log_failure(call, result, function, line);
    return result != CUDA_SUCCESS;
}

// The peer's stream sets the size, so it is checked before anything is made or copied.
int32_t describe_pictures(NvDecoder &decoder, const CUVIDEOFORMAT &stream, const OutputFormat &output)
{
    if (stream.chroma_format != cudaVideoChromaFormat_420 && stream.chroma_format != cudaVideoChromaFormat_444)
        return MORVEK_ERR_DECODER_FORMAT;

    const uint64_t luma = uint64_t{stream.coded_width} * stream.coded_height * output.sample_size;
    const uint64_t size = output.chroma == FrameChroma::Yuv444 ? luma * 3 : luma * 3 / 2;
    if (size > sizeof DecodedFrame::planes)
        return MORVEK_ERR_DECODER_PICTURE_SIZE;

    decoder.row_size = size_t{stream.coded_width} * output.sample_size;
    decoder.header = {
        .format = output.format,
        .rotation = FrameRotation::Unspecified,
        .chroma = output.chroma,
        .plane_bytes = static_cast<uint32_t>(size),
        .width = std::min<uint32_t>(stream.display_area.right, stream.coded_width),
        .height = std::min<uint32_t>(stream.display_area.bottom, stream.coded_height),
        .pitch = stream.coded_width,
        .rows = stream.coded_height,
        .full_range = stream.video_signal_description.video_full_range_flag != 0,
        .ten_bit = false,
    };
    return MORVEK_OK;
}

// Answers with the number of surfaces that the parser may use.
int CUDAAPI nv_parser_sequence_callback(void *opaque, CUVIDEOFORMAT *stream)
{
    auto &decoder = *static_cast<NvDecoder *>(opaque);
    if (decoder.decoder)
        return static_cast<int>(decoder.surfaces);

    const OutputFormat &output =
        OUTPUT_FORMATS[stream->chroma_format == cudaVideoChromaFormat_444][stream->bit_depth_luma_minus8 > 0];
    if (const int32_t status = describe_pictures(decoder, *stream, output)) {
        decoder.result = status;
        return STOP_PARSING;
    }
    decoder_log_format(output.name, decoder.header.full_range);

    decoder.surfaces = std::max<unsigned>(DECODE_SURFACES, stream->min_num_decode_surfaces);
    CUVIDDECODECREATEINFO create{
        .ulWidth = stream->coded_width,
        .ulHeight = stream->coded_height,
        .ulNumDecodeSurfaces = decoder.surfaces,
        .CodecType = stream->codec,
        .ChromaFormat = stream->chroma_format,
        .ulCreationFlags = cudaVideoCreate_PreferCUVID,
        .bitDepthMinus8 = stream->bit_depth_luma_minus8,
        .OutputFormat = output.surface,
        .DeinterlaceMode = cudaVideoDeinterlaceMode_Weave,
        .ulTargetWidth = stream->coded_width,
        .ulTargetHeight = stream->coded_height,
        .ulNumOutputSurfaces = 1,
    };
    if (failed(decoder.runtime.create_decoder(&decoder.decoder, &create), "cuvidCreateDecoder")) {
        decoder.result = MORVEK_ERR_CODEC_FRAME;
        return STOP_PARSING;
    }
    return static_cast<int>(decoder.surfaces);
}

int32_t nv_map_frame(NvDecoder &decoder, int index)
{
    const NvRuntime &nv = decoder.runtime;
    CUVIDPROCPARAMS processing{.progressive_frame = 1};
    CUdeviceptr mapped = 0;
    unsigned pitch = 0;
    if (failed(nv.map(decoder.decoder, index, &mapped, &pitch, &processing), "cuvidMapVideoFrame"))
        return MORVEK_ERR_DECODER_MAP;

    // On both sides the chroma rows follow the luma rows at the same pitch.
    const size_t rows = decoder.header.rows;
    const CUDA_MEMCPY2D copy{
        .srcMemoryType = CU_MEMORYTYPE_DEVICE,
        .srcDevice = mapped,
        .srcPitch = pitch,
        .dstMemoryType = CU_MEMORYTYPE_HOST,
        .dstHost = decoder.pinned,
        .dstPitch = decoder.row_size,
        .WidthInBytes = decoder.row_size,
        .Height = decoder.header.chroma == FrameChroma::Yuv444 ? rows * 3 : rows * 3 / 2,
    };
    const bool copied = !failed(nv.copy_2d(&copy), "cuMemcpy2D");
    const bool unmapped = !failed(nv.unmap(decoder.decoder, mapped), "cuvidUnmapVideoFrame");
    return copied && unmapped ? MORVEK_OK : MORVEK_ERR_DECODER_MAP;
}

int CUDAAPI nv_parser_decode_callback(void *opaque, CUVIDPICPARAMS *picture)
{
    auto &decoder = *static_cast<NvDecoder *>(opaque);
    if (!decoder.decoder || decoder.result < MORVEK_OK)
        return STOP_PARSING;

    if (failed(decoder.runtime.decode_picture(decoder.decoder, picture), "cuvidDecodePicture"))
        decoder.result = MORVEK_ERR_CODEC_FRAME;
    else
        decoder.result = nv_map_frame(decoder, picture->CurrPicIdx);
    return decoder.result == MORVEK_OK ? GO_ON : STOP_PARSING;
}

int32_t nv_init(void **state, const VideoPacket &, NalCodec codec)
{
    auto decoder = std::make_unique<NvDecoder>();
    NvRuntime &nv = decoder->runtime;
    if (const int32_t status = open_runtime(nv))
        return status;
    if (failed(nv.allocate_pinned(&decoder->pinned, DECODED_FRAME_SIZE), "cuMemAllocHost"))
        return MORVEK_ERR_DECODER_NONE;

    CUVIDPARSERPARAMS parser{
        .CodecType = codec == NalCodec::H265 ? cudaVideoCodec_HEVC : cudaVideoCodec_H264,
        .ulMaxNumDecodeSurfaces = DECODE_SURFACES,
        .ulErrorThreshold = ERROR_THRESHOLD,
        .ulMaxDisplayDelay = 0,
        .pUserData = decoder.get(),
        .pfnSequenceCallback = nv_parser_sequence_callback,
        .pfnDecodePicture = nv_parser_decode_callback,
    };
    if (failed(nv.create_parser(&decoder->parser, &parser), "cuvidCreateVideoParser"))
        return MORVEK_ERR_CODEC_INIT;

    decoder_log_hardware("nvidia", codec);
    *state = decoder.release();
    return MORVEK_OK;
}

int32_t nv_decode_frame(void *state, Bytes unit, DecodedFrame &frame)
{
    auto &decoder = *static_cast<NvDecoder *>(state);
    CUVIDSOURCEDATAPACKET packet{
        .flags = CUVID_PKT_ENDOFPICTURE,
        .payload_size = static_cast<tcu_ulong>(unit.size()),
        .payload = unit.data(),
    };

    decoder.result = MORVEK_WRN_DECODE_ACCEPTED;
    if (failed(decoder.runtime.parse(decoder.parser, &packet), "cuvidParseVideoData") && decoder.result >= MORVEK_OK)
        return MORVEK_ERR_CODEC_FRAME;

    if (decoder.result == MORVEK_OK) {
        frame.header = decoder.header;
        std::memcpy(frame.planes, decoder.pinned, frame.header.plane_bytes);
    }
    return decoder.result;
}

void nv_destroy(void *state)
{
    delete static_cast<NvDecoder *>(state);
}

void nv_caps(DecoderCaps &h264, DecoderCaps &h265)
{
    NvRuntime nv;
    h264.supported = open_runtime(nv) == MORVEK_OK;

    // An older driver cannot be asked.
    tcuvidGetDecoderCaps *get_caps = nullptr;
    if (!h264.supported || !resolve(nv.cuvid, "cuvidGetDecoderCaps", get_caps))
        return;

    const auto ask = [&](cudaVideoCodec codec, cudaVideoChromaFormat chroma, unsigned bits) {
        CUVIDDECODECAPS caps{.eCodecType = codec, .eChromaFormat = chroma, .nBitDepthMinus8 = bits - 8};
        get_caps(&caps);
        return DecoderCaps{
            .supported = caps.bIsSupported != 0, .max_width = caps.nMaxWidth, .max_height = caps.nMaxHeight};
    };
    h264 = ask(cudaVideoCodec_H264, cudaVideoChromaFormat_420, 8);
    h265 = ask(cudaVideoCodec_HEVC, cudaVideoChromaFormat_420, 8);
    h265.yuv444 = ask(cudaVideoCodec_HEVC, cudaVideoChromaFormat_444, 8).supported;
    h265.ten_bit = ask(cudaVideoCodec_HEVC, cudaVideoChromaFormat_444, 10).supported;
}

} // namespace

constinit const DecoderFuncs NVIDIA_DECODER{nv_init, nv_decode_frame, nv_destroy, nv_caps};
