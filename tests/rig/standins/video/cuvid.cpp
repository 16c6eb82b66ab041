// nvcuvid.dll. The parser does the decoding, and hands the picture on where the bitstream would be.
// See runtime.h for its variables.

#include "cuda.h"
#include "soft_decoder.h"

#include <ffnvcodec/dynlink_nvcuvid.h>

#include <vector>

namespace {

constexpr uint32_t PITCH_ALIGNMENT = 512;

struct Parser : Counted {
    CUVIDPARSERPARAMS params;
    SoftDecoder codec{params.CodecType == cudaVideoCodec_HEVC};
    PictureFormat format{};
    int surfaces = 0; // As the sequence callback has answered.
    int pictures = 0;
};

struct Decoder : Counted {
    CUVIDDECODECREATEINFO info;
    std::vector<uint8_t> memory;
    uint32_t pitch = 0;
    int index = -1;
    bool mapped = false;
};

CUVIDEOFORMAT sequence_of(const Parser &parser)
{
    const PictureFormat &format = parser.format;
    const unsigned char depth = format.ten_bit ? 2 : 0;
    return {
        .codec = parser.params.CodecType,
        .progressive_sequence = 1,
        .bit_depth_luma_minus8 = depth,
        .bit_depth_chroma_minus8 = depth,
        .min_num_decode_surfaces = 2,
        .coded_width = format.coded_width,
        .coded_height = format.coded_height,
        .display_area = {0, 0, static_cast<int>(format.width), static_cast<int>(format.height)},
        .chroma_format = format.yuv444 ? cudaVideoChromaFormat_444 : cudaVideoChromaFormat_420,
        .video_signal_description = {.video_full_range_flag = format.full_range},
    };
}

cudaVideoSurfaceFormat surface_format_of(const PictureFormat &format)
{
    if (format.yuv444)
        return format.ten_bit ? cudaVideoSurfaceFormat_YUV444_16Bit : cudaVideoSurfaceFormat_YUV444;
    return format.ten_bit ? cudaVideoSurfaceFormat_P016 : cudaVideoSurfaceFormat_NV12;
}

} // namespace

EXPORT CUresult cuvidGetDecoderCaps(CUVIDDECODECAPS *caps)
{
    const bool h265 = caps->eCodecType == cudaVideoCodec_HEVC;
    caps->bIsSupported = h265 || (caps->eChromaFormat == cudaVideoChromaFormat_420 && caps->nBitDepthMinus8 == 0);
    caps->nMaxWidth = h265 ? 8192 : 4096;
    caps->nMaxHeight = h265 ? 4352 : 2304;
    return CUDA_SUCCESS;
}

EXPORT CUresult cuvidCreateVideoParser(CUvideoparser *parser, CUVIDPARSERPARAMS *params)
{
    REQUIRE(params->ulMaxDisplayDelay == 0 && params->ulErrorThreshold == 100 && params->ulMaxNumDecodeSurfaces == 3);
    if (const CUresult result = cuda_fault())
        return result;
    *parser = new Parser{{}, *params};
    return CUDA_SUCCESS;
}

EXPORT CUresult cuvidDestroyVideoParser(CUvideoparser parser)
{
    delete static_cast<Parser *>(parser);
    return CUDA_SUCCESS;
}

EXPORT CUresult cuvidParseVideoData(CUvideoparser handle, CUVIDSOURCEDATAPACKET *packet)
{
    auto &parser = *static_cast<Parser *>(handle);
    REQUIRE(packet->flags == CUVID_PKT_ENDOFPICTURE);
    if (const CUresult result = cuda_fault())
        return result;

    const auto format = parser.codec.decode({packet->payload, packet->payload_size});
    if (!format)
        return CUDA_SUCCESS;

    parser.format = *format;
    if (CUVIDEOFORMAT sequence = sequence_of(parser); parser.surfaces == 0)
        parser.surfaces = parser.params.pfnSequenceCallback(parser.params.pUserData, &sequence);
    if (parser.surfaces == 0)
        return CUDA_ERROR_UNKNOWN;

    CUVIDPICPARAMS picture{.CurrPicIdx = parser.pictures++ % parser.surfaces,
                           .pBitstreamData = reinterpret_cast<const unsigned char *>(&parser)};
    return parser.params.pfnDecodePicture(parser.params.pUserData, &picture) ? CUDA_SUCCESS : CUDA_ERROR_UNKNOWN;
}

EXPORT CUresult cuvidCreateDecoder(CUvideodecoder *decoder, CUVIDDECODECREATEINFO *info)
{
    REQUIRE(info->ulTargetWidth == info->ulWidth && info->ulTargetHeight == info->ulHeight);
    REQUIRE(info->ulCreationFlags == cudaVideoCreate_PreferCUVID && info->ulNumOutputSurfaces == 1);
    if (const CUresult result = cuda_fault())
        return result;
    *decoder = new Decoder{{}, *info};
    return CUDA_SUCCESS;
}

EXPORT CUresult cuvidDestroyDecoder(CUvideodecoder decoder)
{
    REQUIRE(!static_cast<Decoder *>(decoder)->mapped);
    delete static_cast<Decoder *>(decoder);
    return CUDA_SUCCESS;
}

EXPORT CUresult cuvidDecodePicture(CUvideodecoder handle, CUVIDPICPARAMS *picture)
{
    auto &decoder = *static_cast<Decoder *>(handle);
    const auto &parser = *reinterpret_cast<const Parser *>(picture->pBitstreamData);
    const CUVIDDECODECREATEINFO &info = decoder.info;
    const CUVIDEOFORMAT sequence = sequence_of(parser);
    REQUIRE(info.CodecType == sequence.codec && info.ChromaFormat == sequence.chroma_format);
    REQUIRE(info.ulWidth == sequence.coded_width && info.ulHeight == sequence.coded_height);
    REQUIRE(info.bitDepthMinus8 == sequence.bit_depth_luma_minus8);
    REQUIRE(info.OutputFormat == surface_format_of(parser.format));
    REQUIRE(picture->CurrPicIdx < static_cast<int>(info.ulNumDecodeSurfaces));

    decoder.index = picture->CurrPicIdx;
    decoder.pitch = (info.ulWidth * parser.format.sample_size() + PITCH_ALIGNMENT - 1) & -PITCH_ALIGNMENT;
    decoder.memory.resize(size_t{decoder.pitch} * parser.format.rows_of_all_planes());
    parser.codec.write_planes(decoder.memory.data(), decoder.pitch);
    return cuda_fault();
}

EXPORT CUresult cuvidMapVideoFrame64(CUvideodecoder handle, int index, CUdeviceptr *memory, unsigned *pitch,
                                     CUVIDPROCPARAMS *processing)
{
    auto &decoder = *static_cast<Decoder *>(handle);
    REQUIRE(index == decoder.index && !decoder.mapped && processing->progressive_frame);
    if (const CUresult result = cuda_fault())
        return result;
    decoder.mapped = true;
    *memory = reinterpret_cast<CUdeviceptr>(decoder.memory.data());
    *pitch = decoder.pitch;
    return CUDA_SUCCESS;
}

EXPORT CUresult cuvidUnmapVideoFrame64(CUvideodecoder handle, CUdeviceptr memory)
{
    auto &decoder = *static_cast<Decoder *>(handle);
    REQUIRE(decoder.mapped && memory == reinterpret_cast<CUdeviceptr>(decoder.memory.data()));
    decoder.mapped = false;
    return cuda_fault();
}
