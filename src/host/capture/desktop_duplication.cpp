// The capture back end on DXGI desktop duplication. A frame is held until the next is asked for, so that an encoder
// can read the system's own texture with no copy.

#include "core/log.h"
#include "core/status.h"
#include "host/capture/capture.h"
#include "host/capture/console_session.h"
#include "host/capture/cursor_shape.h"
#include "host/capture/d3d11_pipeline.h"
#include "host/capture/min_frame_rate.h"
#include "tesqua/win32.h"

#include <d3d11.h>
#include <dxgi1_5.h>

#include <memory>
#include <vector>

namespace {

struct DdCapture {
    ComPtr<ID3D11Device> device;
    ComPtr<IDXGIOutputDuplication> duplication;
    uint32_t rotation = DXGI_MODE_ROTATION_IDENTITY;

    bool frame_held = false;
    ComPtr<ID3D11Texture2D> frame;
    Unique<D3D11Pipeline *, d3d11_pipeline_free> convert; // Made by the first request for NV12.
    std::vector<uint8_t> pointer_shape;                   // As the system gives it.

    std::optional<MinFrameRateCtx> helper;
};

struct ResultName {
    HRESULT result;
    const char *name;
};

constexpr ResultName RESULT_NAMES[] = {
    {E_ACCESSDENIED, "E_ACCESSDENIED"},
    {E_INVALIDARG, "E_INVALIDARG"},
    {DXGI_ERROR_INVALID_CALL, "DXGI_ERROR_INVALID_CALL"},
    {DXGI_ERROR_UNSUPPORTED, "DXGI_ERROR_UNSUPPORTED"},
    {DXGI_ERROR_MODE_CHANGE_IN_PROGRESS, "DXGI_ERROR_MODE_CHANGE_IN_PROGRESS"},
    {DXGI_ERROR_ACCESS_LOST, "DXGI_ERROR_ACCESS_LOST"},
    {DXGI_ERROR_WAIT_TIMEOUT, "DXGI_ERROR_WAIT_TIMEOUT"},
    {DXGI_ERROR_SESSION_DISCONNECTED, "DXGI_ERROR_SESSION_DISCONNECTED"},
    {S_OK, "S_OK"},
};

void dxgi_log_result(const char *tag, HRESULT result)
{
    for (const ResultName &known : RESULT_NAMES) {
        if (known.result == result)
            return app_log(LOG_INFO, "%s: %s", tag, known.name);
    }
    app_log(LOG_INFO, "%s: %ld", tag, result);
}

// The newer call is the only one that can deliver ten bits, and spares the system a conversion otherwise.
bool duplicate_with_formats(DdCapture &capture, const ComPtr<IDXGIOutput> &output, bool ten_bit)
{
    static constexpr DXGI_FORMAT TEN_BIT[] = {DXGI_FORMAT_R10G10B10A2_UNORM};
    static constexpr DXGI_FORMAT EIGHT_BIT[] = {DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM};
    using Formats = std::span<const DXGI_FORMAT>;
    const Formats formats = ten_bit ? Formats{TEN_BIT} : Formats{EIGHT_BIT};

    ComPtr<IDXGIOutput5> output5;
    return SUCCEEDED(output.query(output5)) &&
           SUCCEEDED(output5->DuplicateOutput1(capture.device, 0, static_cast<UINT>(formats.size()), formats.data(),
                                               capture.duplication.put()));
}

int32_t duplicate(DdCapture &capture, const ComPtr<IDXGIOutput> &output, bool ten_bit)
{
    if (duplicate_with_formats(capture, output, ten_bit)) {
        log_setting("dxgi", "1.5");
        return MORVEK_OK;
    }

    ComPtr<IDXGIOutput1> output1;
    if (FAILED(output.query(output1)))
        return MORVEK_ERR_DXGI_DUPLICATION;

    const HRESULT result = output1->DuplicateOutput(capture.device, capture.duplication.put());
    if (result == DXGI_ERROR_SESSION_DISCONNECTED) {
        console_session_reconnect(false);
        return MORVEK_ERR_DXGI_DUPLICATION;
    }
    if (FAILED(result)) {
        dxgi_log_result("DUPLICATE", result);
        return result == E_INVALIDARG ? MORVEK_ERR_CAPTURE_OUTPUT_REFUSED : MORVEK_ERR_CAPTURE;
    }

    log_setting("dxgi", "1.2");
    return MORVEK_OK;
}

int32_t capture_dd_open(DdCapture &capture, bool ten_bit, uint32_t adapter_index, uint32_t output_index)
{
    ComPtr<IDXGIFactory1> factory;
    if (FAILED(CreateDXGIFactory1(COM_OUT(factory))))
        return MORVEK_ERR_DXGI_FACTORY;

    ComPtr<IDXGIAdapter1> adapter;
    if (FAILED(factory->EnumAdapters1(adapter_index, adapter.put())))
        return MORVEK_ERR_DXGI_ADAPTER;

    if (FAILED(D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                 capture.device.put(), nullptr, nullptr)))
        return MORVEK_ERR_D3D_DEVICE;

    ComPtr<IDXGIOutput> output;
    if (FAILED(adapter->EnumOutputs(output_index, output.put())))
        return MORVEK_ERR_DXGI_OUTPUT;

    DXGI_OUTPUT_DESC desc;
    if (SUCCEEDED(output->GetDesc(&desc)) && desc.Rotation >= DXGI_MODE_ROTATION_ROTATE90 &&
        desc.Rotation <= DXGI_MODE_ROTATION_ROTATE270)
        capture.rotation = desc.Rotation;

    return duplicate(capture, output, ten_bit);
}

HRESULT release_frame(DdCapture &capture)
{
    capture.frame.reset();
    return std::exchange(capture.frame_held, false) ? capture.duplication->ReleaseFrame() : S_OK;
}

void capture_dd_stop(void **state)
{
    const std::unique_ptr<DdCapture> capture{static_cast<DdCapture *>(std::exchange(*state, nullptr))};
    if (!capture)
        return;

    release_frame(*capture);
    SetThreadExecutionState(ES_CONTINUOUS);
}

int32_t capture_dd_start(void **state, bool ten_bit, const DisplayOutput &output)
{
    capture_dd_stop(state);

    auto capture = std::make_unique<DdCapture>();
    if (const int32_t status = capture_dd_open(*capture, ten_bit, output.adapter_index, output.output_index))
        return status;

    SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED);
    capture->helper.emplace(output.left, output.top);
    *state = capture.release();
    return MORVEK_OK;
}

// A shape too large to send is passed over and the guests keep the one they have. Failing would restart the capture,
// which would only meet the same shape again.
HRESULT read_pointer_shape(DdCapture &capture, UINT size, std::span<uint8_t> cursor_buffer, CaptureFrameInfo &info)
{
    capture.pointer_shape.resize(size);

    DXGI_OUTDUPL_POINTER_SHAPE_INFO shape{};
    UINT filled = 0;
    const HRESULT result =
        capture.duplication->GetFramePointerShape(size, capture.pointer_shape.data(), &filled, &shape);
    if (FAILED(result) || filled == 0)
        return result;

    const std::optional<CursorImage> image = cursor_shape_to_bgra(
        {static_cast<CursorShapeType>(shape.Type), shape.Width, shape.Height, shape.Pitch, capture.pointer_shape},
        cursor_buffer);
    if (!image)
        return S_OK;

    info.cursor_size = image->size;
    info.cursor_width = image->width;
    info.cursor_height = image->height;
    info.hotspot_x = static_cast<uint16_t>(shape.HotSpot.x);
    info.hotspot_y = static_cast<uint16_t>(shape.HotSpot.y);
    if (image->blank)
        info.cursor_flags |= CAPTURE_CURSOR_BLANK;
    return S_OK;
}

HRESULT next_frame(DdCapture &capture, uint32_t timeout_ms, std::span<uint8_t> cursor_buffer, CaptureFrameInfo &info)
{
    if (const HRESULT result = release_frame(capture); FAILED(result))
        return result;

    DXGI_OUTDUPL_FRAME_INFO frame{};
    ComPtr<IDXGIResource> resource;
    const HRESULT acquired = capture.duplication->AcquireNextFrame(timeout_ms, &frame, resource.put());
    info.time = TSQ_GetTime();
    if (acquired == DXGI_ERROR_WAIT_TIMEOUT) {
        capture.helper->nudge = true;
        return S_OK;
    }
    if (FAILED(acquired))
        return acquired;

    capture.frame_held = true;
    if (const HRESULT result = resource.query(capture.frame); FAILED(result))
        return result;

    info.rotation = capture.rotation;
    info.new_frame = frame.LastPresentTime.QuadPart != 0;
    info.pointer_updated = frame.LastMouseUpdateTime.QuadPart != 0;
    if (!info.pointer_updated)
        return S_OK;

    if (!frame.PointerPosition.Visible)
        info.cursor_flags |= CAPTURE_CURSOR_HIDDEN;
    if (frame.PointerShapeBufferSize == 0)
        return S_OK;
    return read_pointer_shape(capture, frame.PointerShapeBufferSize, cursor_buffer, info);
}

int32_t capture_dd_acquire(void *state, uint32_t timeout_ms, std::span<uint8_t> cursor_buffer, CaptureFrameInfo &info)
{
    const HRESULT result = next_frame(*static_cast<DdCapture *>(state), timeout_ms, cursor_buffer, info);
    if (SUCCEEDED(result))
        return MORVEK_OK;

    info = {};
    dxgi_log_result("FRAME", result);
    return MORVEK_ERR_CAPTURE;
}

ID3D11Device *capture_dd_get_device(void *state)
{
    return static_cast<DdCapture *>(state)->device;
}

ID3D11Texture2D *convert_to_nv12(DdCapture &capture)
{
    if (!capture.convert) {
        D3D11_TEXTURE2D_DESC desc;
        capture.frame->GetDesc(&desc);
        if (FAILED(
                d3d11_pipeline_create(capture.convert.put(), capture.device, nullptr, desc.Width, desc.Height, false)))
            return nullptr;
    }

    d3d11_pipeline_draw(capture.convert, nullptr, capture.frame, D3D11PipelineMode::Nv12);
    return capture.convert->nv12_output;
}

int32_t capture_dd_get_texture(void *state, TextureKind kind, ID3D11Texture2D *&texture)
{
    auto &capture = *static_cast<DdCapture *>(state);
    texture = capture.frame && kind == TextureKind::Nv12 ? convert_to_nv12(capture) : capture.frame.get();
    return texture ? MORVEK_OK : MORVEK_ERR_CAPTURE_TEXTURE;
}

CaptureDesc capture_dd_get_desc(void *state)
{
    D3D11_TEXTURE2D_DESC desc;
    static_cast<DdCapture *>(state)->frame->GetDesc(&desc);

    const auto described_as = [&](CaptureFormat format, const char *name) {
        log_setting("format", name);
        return CaptureDesc{static_cast<uint16_t>(desc.Width), static_cast<uint16_t>(desc.Height), format};
    };

    switch (desc.Format) {
    case DXGI_FORMAT_R8G8B8A8_UNORM:
        return described_as(CAPTURE_FORMAT_RGBA, "RGBA");
    case DXGI_FORMAT_R10G10B10A2_UNORM:
        return described_as(CAPTURE_FORMAT_RGBA10, "RGBA10");
    default:
        return described_as(CAPTURE_FORMAT_BGRA, "BGRA");
    }
}

std::optional<CaptureCursor> capture_dd_cursor()
{
    CURSORINFO cursor{.cbSize = sizeof(CURSORINFO)};
    if (!GetCursorInfo(&cursor))
        return std::nullopt;

    return CaptureCursor{.x = cursor.ptScreenPos.x,
                         .y = cursor.ptScreenPos.y,
                         .hidden = !(cursor.flags & CURSOR_SHOWING),
                         .suppressed = (cursor.flags & CURSOR_SUPPRESSED) != 0};
}

void capture_dd_set_full_fps(void *state, bool on)
{
    static_cast<DdCapture *>(state)->helper->full_fps = on;
}

} // namespace

const CaptureOps CAPTURE_DESKTOP_DUPLICATION = {
    .start = capture_dd_start,
    .stop = capture_dd_stop,
    .acquire = capture_dd_acquire,
    .get_device = capture_dd_get_device,
    .get_texture = capture_dd_get_texture,
    .get_desc = capture_dd_get_desc,
    .cursor = capture_dd_cursor,
    .set_full_fps = capture_dd_set_full_fps,
};
