#include "tesqua/image.h"
#include "tesqua/memory.h"
#include "tesqua/win32.h"

#include <shlwapi.h>
#include <wincodec.h>

#include <vector>

namespace {

constexpr const char *COMPRESS = "TSQ_CompressImage";
constexpr uint32_t BYTES_PER_PIXEL = 4;
constexpr uint32_t BYTES_PER_OPAQUE_PIXEL = 3;

// Within these limits no size in bytes overflows 32 bits.
bool size_is_supported(uint32_t width, uint32_t height, const char *function = __builtin_FUNCTION())
{
    uint64_t pixels = uint64_t{width} * height;
    if (pixels > 0 && pixels <= TSQ_IMAGE_MAX_PIXELS && width <= TSQ_IMAGE_MAX_SIDE && height <= TSQ_IMAGE_MAX_SIDE)
        return true;

    TSQ_Log(function, "An image of %ux%u is not supported", width, height);
    return false;
}

ComPtr<IWICImagingFactory> create_factory(const char *function = __builtin_FUNCTION())
{
    ComPtr<IWICImagingFactory> factory;
    succeeded(CoCreateInstance(CLSID_WICImagingFactory1, nullptr, CLSCTX_INPROC_SERVER, COM_OUT(factory)),
              "CoCreateInstance", function);
    return factory;
}

std::vector<BYTE> without_alpha(const BYTE *pixels, size_t count)
{
    std::vector<BYTE> opaque(count * BYTES_PER_OPAQUE_PIXEL);
    for (size_t i = 0; i < count; i++)
        memcpy(&opaque[i * BYTES_PER_OPAQUE_PIXEL], &pixels[i * BYTES_PER_PIXEL], BYTES_PER_OPAQUE_PIXEL);
    return opaque;
}

bool write_pixels(IWICBitmapFrameEncode *frame, TSQ_ImageCompression method, const void *pixels, uint32_t width,
                  uint32_t height)
{
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    if (!succeeded(frame->SetSize(width, height), "IWICBitmapFrameEncode_SetSize", COMPRESS) ||
        !succeeded(frame->SetPixelFormat(&format), "IWICBitmapFrameEncode_SetPixelFormat", COMPRESS))
        return false;

    auto write = [&](const BYTE *rows, uint32_t stride) {
        return succeeded(frame->WritePixels(height, stride, stride * height, const_cast<BYTE *>(rows)),
                         "IWICBitmapFrameEncode_WritePixels", COMPRESS);
    };

    const auto *bgra = static_cast<const BYTE *>(pixels);
    if (format == GUID_WICPixelFormat32bppBGRA)
        return write(bgra, width * BYTES_PER_PIXEL);

    // JPEG has no alpha.
    if (format == GUID_WICPixelFormat24bppBGR)
        return write(without_alpha(bgra, width * height).data(), width * BYTES_PER_OPAQUE_PIXEL);

    TSQ_Log(COMPRESS, "GUID_WICPixelFormat32bppRGBA is not available for TSQ_ImageCompression method %d",
            static_cast<int>(method));
    return false;
}

// The stream's memory block may be larger than what was written to it.
void *copy_stream(IStream *stream, size_t *size)
{
    STATSTG status{};
    HGLOBAL block = nullptr;
    if (!succeeded(stream->Stat(&status, STATFLAG_NONAME), "IStream_Stat", COMPRESS) ||
        !succeeded(GetHGlobalFromStream(stream, &block), "GetHGlobalFromStream", COMPRESS))
        return nullptr;

    const void *bytes = GlobalLock(block);
    if (!bytes) {
        log_last_error("GlobalLock", COMPRESS);
        return nullptr;
    }

    ScopeExit unlock{[&] { GlobalUnlock(block); }};
    *size = status.cbSize.QuadPart;
    return TSQ_Dup(bytes, *size);
}

} // namespace

void *TSQ_CompressImage(TSQ_ImageCompression method, const void *pixels, uint32_t width, uint32_t height, size_t *size)
{
    if (method != TSQ_ImageCompression::Png && method != TSQ_ImageCompression::Jpeg) {
        TSQ_Log(__func__, "TSQ_ImageCompression method %d not supported", static_cast<int>(method));
        return nullptr;
    }
    if (!size_is_supported(width, height))
        return nullptr;

    ComScope com{COINIT_APARTMENTTHREADED};
    ComPtr<IWICImagingFactory> factory = create_factory();
    ComPtr<IStream> stream;
    ComPtr<IWICBitmapEncoder> encoder;
    ComPtr<IWICBitmapFrameEncode> frame;
    REFGUID container = method == TSQ_ImageCompression::Png ? GUID_ContainerFormatPng : GUID_ContainerFormatJpeg;

    bool encoded =
        factory &&
        succeeded(factory->CreateEncoder(container, nullptr, encoder.put()), "IWICImagingFactory_CreateEncoder") &&
        succeeded(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), "CreateStreamOnHGlobal") &&
        succeeded(encoder->Initialize(stream, WICBitmapEncoderNoCache), "IWICBitmapEncoder_Initialize") &&
        succeeded(encoder->CreateNewFrame(frame.put(), nullptr), "IWICBitmapDecoder_CreateNewFrame") &&
        succeeded(frame->Initialize(nullptr), "IWICBitmapFrameEncode_Initialize") &&
        write_pixels(frame, method, pixels, width, height) &&
        succeeded(frame->Commit(), "IWICBitmapFrameEncode_Commit") &&
        succeeded(encoder->Commit(), "IWICBitmapEncoder_Commit");
    return encoded ? copy_stream(stream, size) : nullptr;
}

void *TSQ_DecompressImage(const void *data, size_t size, uint32_t *width, uint32_t *height)
{
    ComScope com{COINIT_APARTMENTTHREADED};
    ComPtr<IStream> stream{size <= UINT_MAX ? SHCreateMemStream(static_cast<const BYTE *>(data), size) : nullptr};
    if (!stream) {
        TSQ_Log(__func__, "'SHCreateMemStream' failed");
        return nullptr;
    }

    ComPtr<IWICImagingFactory> factory = create_factory();
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICBitmapSource> rgba;

    bool opened =
        factory &&
        succeeded(factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, decoder.put()),
                  "IWICImagingFactory_CreateDecoderFromStream") &&
        succeeded(decoder->GetFrame(0, frame.put()), "IWICBitmapDecoder_GetFrame") &&
        succeeded(frame->GetSize(width, height), "IWICBitmapFrameDecode_GetSize") &&
        size_is_supported(*width, *height) &&
        succeeded(WICConvertBitmapSource(GUID_WICPixelFormat32bppRGBA, frame, rgba.put()), "WICConvertBitmapSource");
    if (!opened)
        return nullptr;

    uint32_t stride = *width * BYTES_PER_PIXEL;
    Heap<BYTE> pixels{static_cast<BYTE *>(TSQ_Alloc(*height, stride))};
    if (!succeeded(rgba->CopyPixels(nullptr, stride, stride * *height, pixels), "IWICBitmapSource_CopyPixels"))
        return nullptr;
    return pixels.release();
}
