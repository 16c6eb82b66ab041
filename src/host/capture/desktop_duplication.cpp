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
    bool failed = false; // A frame could not be had: what the capture used is not to be trusted again.

    bool frame_held = false;
    ComPtr<ID3D11Texture2D> frame;
    Unique<D3D11Pipeline *, d3d11_pipeline_free> convert; // Made by the first request for NV12.
    std::vector<uint8_t> pointer_shape;                   // As the system gives it.

    std::unique_ptr<MinFrameRateCtx> helper;
};

// The graphics devices of a stopped capture, and its helper, for its next start. The capture starts again for every
// guest that comes, to give all of them a key frame, and a driver may take tens of megabytes for a device, which it
// gives back to a heap that need not shrink. The helper goes on with its window and swap chain, which spares a new
// window, swap chain and thread for each guest.
struct DdKept {
    ComPtr<ID3D11Device> device; // On the adapter of the output captured before.
    // Idle, for the output captured before, on the desktop that it was on.
    std::unique_ptr<MinFrameRateCtx> helper;
    ComPtr<ID3D11Device> helper_device; // On the default adapter, when no helper is kept.
};

// Null when the device is lost, which only a new device mends.
ComPtr<ID3D11Device> still_usable(ComPtr<ID3D11Device> device)
{
    if (device && FAILED(device->GetDeviceRemovedReason()))
        return {};
    return device;
}

bool same_luid(const LUID &a, const LUID &b)
{
    return a.LowPart == b.LowPart && a.HighPart == b.HighPart;
}

// The kept device when it is on `adapter`, else a new one.
HRESULT device_for(IDXGIAdapter1 *adapter, ComPtr<ID3D11Device> kept, ComPtr<ID3D11Device> &device)
{
    ComPtr<IDXGIDevice> dxgi_device;
    ComPtr<IDXGIAdapter> kept_adapter;
    DXGI_ADAPTER_DESC kept_desc;
    DXGI_ADAPTER_DESC1 desc;
    if ((kept = still_usable(std::move(kept))) && SUCCEEDED(kept.query(dxgi_device)) &&
        SUCCEEDED(dxgi_device->GetAdapter(kept_adapter.put())) && SUCCEEDED(kept_adapter->GetDesc(&kept_desc)) &&
        SUCCEEDED(adapter->GetDesc1(&desc)) && same_luid(kept_desc.AdapterLuid, desc.AdapterLuid)) {
        device = std::move(kept);
        return S_OK;
    }
    return D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, device.put(),
                             nullptr, nullptr);
}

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

int32_t capture_dd_open(DdCapture &capture, ComPtr<ID3D11Device> kept, bool ten_bit, uint32_t adapter_index,
                        uint32_t output_index)
{
    ComPtr<IDXGIFactory1> factory;
    if (FAILED(CreateDXGIFactory1(COM_OUT(factory))))
        return MORVEK_ERR_DXGI_FACTORY;

    ComPtr<IDXGIAdapter1> adapter;
    if (FAILED(factory->EnumAdapters1(adapter_index, adapter.put())))
        return MORVEK_ERR_DXGI_ADAPTER;

    if (FAILED(device_for(adapter, std::move(kept), capture.device)))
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

DdKept &kept_of(void **kept)
{
    if (!*kept)
        *kept = new DdKept;
    return *static_cast<DdKept *>(*kept);
}

void capture_dd_forget(void **kept)
{
    delete static_cast<DdKept *>(std::exchange(*kept, nullptr));
}

// After a failure nothing is kept, so that the next start is a start afresh.
void capture_dd_stop(void **state, void **kept)
{
    const std::unique_ptr<DdCapture> capture{static_cast<DdCapture *>(std::exchange(*state, nullptr))};
    if (!capture)
        return;

    release_frame(*capture);
    capture->duplication.reset();
    std::unique_ptr<MinFrameRateCtx> helper = std::move(capture->helper);
    if (helper) {
        helper->full_fps = false;
        helper->nudge = false;
    }
    capture->convert.reset();
    SetThreadExecutionState(ES_CONTINUOUS);
    if (capture->failed) {
        capture_dd_forget(kept);
        return;
    }

    // What the frames and the encoder bound to the device is let go of with them.
    ComPtr<ID3D11DeviceContext> context;
    capture->device->GetImmediateContext(context.put());
    context->ClearState();
    context->Flush();

    DdKept &keep = kept_of(kept);
    keep.device = still_usable(std::move(capture->device));
    keep.helper = std::move(helper);
}

// A kept helper ends with the device that it presented with left for the next.
void end_kept_helper(DdKept &keep)
{
    if (const std::unique_ptr<MinFrameRateCtx> helper = std::move(keep.helper))
        keep.helper_device = still_usable(helper->finish());
}

// The kept helper when it still presents for the output with this corner, else a new one.
std::unique_ptr<MinFrameRateCtx> helper_for(DdKept *keep, int32_t left, int32_t top)
{
    if (!keep)
        return std::make_unique<MinFrameRateCtx>(left, top);
    if (keep->helper && keep->helper->running() && keep->helper->x == left && keep->helper->y == top)
        return std::move(keep->helper);
    end_kept_helper(*keep);
    return std::make_unique<MinFrameRateCtx>(left, top, std::move(keep->helper_device));
}

int32_t capture_dd_start(void **state, void **kept, bool ten_bit, const DisplayOutput &output)
{
    capture_dd_stop(state, kept);
    std::unique_ptr<DdKept> keep{static_cast<DdKept *>(std::exchange(*kept, nullptr))};

    // A start that is refused, as on the secure desktop, keeps its devices for the next try: the one it made, or else
    // the one it was given. Its helper ends, since another desktop has usually come up, where the next helper has to
    // present.
    auto capture = std::make_unique<DdCapture>();
    if (const int32_t status = capture_dd_open(*capture, keep ? com_share(keep->device.get()) : ComPtr<ID3D11Device>{},
                                               ten_bit, output.adapter_index, output.output_index)) {
        if (capture->device) {
            DdKept &back = keep ? *keep : kept_of(kept);
            back.device = still_usable(std::move(capture->device));
        }
        if (keep) {
            end_kept_helper(*keep);
            *kept = keep.release();
        }
        return status;
    }

    SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED);
    capture->helper = helper_for(keep.get(), output.left, output.top);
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
    auto &capture = *static_cast<DdCapture *>(state);
    const HRESULT result = next_frame(capture, timeout_ms, cursor_buffer, info);
    if (SUCCEEDED(result))
        return MORVEK_OK;

    capture.failed = true;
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
    .forget = capture_dd_forget,
    .acquire = capture_dd_acquire,
    .get_device = capture_dd_get_device,
    .get_texture = capture_dd_get_texture,
    .get_desc = capture_dd_get_desc,
    .cursor = capture_dd_cursor,
    .set_full_fps = capture_dd_set_full_fps,
};
