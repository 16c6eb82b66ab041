// One duplicated output. It behaves as on a display of variable refresh rate: a change is a frame at once, but frames
// come no faster than the rate.

#include "duplication.h"

#include "hook.h"
#include "screen.h"
#include "tesqua/com_object.h"

#include <d3d11.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t DEFAULT_REFRESH_HZ = 60;
constexpr auto POINTER_INTERVAL = std::chrono::milliseconds{4}; // Asking costs a round trip to the X server.
constexpr uint32_t ARROW_SIZE = 32;

// A process may duplicate each output once. One bit for each.
std::atomic<uint64_t> duplicated;

struct Pointer {
    LONG x = 0;
    LONG y = 0;
    bool visible = false;
    bool operator==(const Pointer &) const = default;
};

struct Shape {
    DXGI_OUTDUPL_POINTER_SHAPE_INFO info;
    std::vector<uint8_t> bytes;
};

Shape arrow()
{
    Shape shape{{DXGI_OUTDUPL_POINTER_SHAPE_TYPE_COLOR, ARROW_SIZE, ARROW_SIZE, ARROW_SIZE * 4, {0, 0}},
                std::vector<uint8_t>(ARROW_SIZE * ARROW_SIZE * 4)};
    for (uint32_t y = 0; y < 18; y++) {
        for (uint32_t x = 0; x <= y * 2 / 3; x++) {
            const uint32_t pixel = x == 0 || x == y * 2 / 3 || y == 17 ? 0xFF000000 : 0xFFFFFFFF;
            memcpy(&shape.bytes[(y * ARROW_SIZE + x) * 4], &pixel, sizeof pixel);
        }
    }
    return shape;
}

Shape current_shape()
{
    const Control &given = control();
    if (given.shape_serial == 0)
        return arrow();
    return {given.shape, {given.shape_bytes, given.shape_bytes + given.shape.Pitch * given.shape.Height}};
}

uint32_t to_ten_bit(uint32_t bgra)
{
    const auto channel = [&](int shift) { return (bgra >> shift & 0xFF) * 1023 / 255; };
    return channel(16) | channel(8) << 10 | channel(0) << 20 | 3u << 30;
}

class Duplication final : public ComObject<IDXGIOutputDuplication> {
public:
    Duplication(const RECT &area, uint64_t output_bit, ID3D11Device *device, DXGI_FORMAT format)
        : area_(area), output_bit_(output_bit), format_(format), screen_(area)
    {
        const D3D11_TEXTURE2D_DESC desc{.Width = screen_.width,
                                        .Height = screen_.height,
                                        .MipLevels = 1,
                                        .ArraySize = 1,
                                        .Format = format,
                                        .SampleDesc = {.Count = 1},
                                        .BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET};
        if (FAILED(device->CreateTexture2D(&desc, nullptr, texture_.put())))
            contract_broken("the device cannot hold the desktop");
        device->GetImmediateContext(context_.put());
        control().opened++;
    }

    ~Duplication() override
    {
        duplicated &= ~output_bit_;
        control().closed++;
    }

    HRESULT STDMETHODCALLTYPE AcquireNextFrame(UINT timeout_ms, DXGI_OUTDUPL_FRAME_INFO *info,
                                               IDXGIResource **resource) override
    {
        if (held_)
            contract_broken("AcquireNextFrame while a frame is held");

        *info = {};
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds{timeout_ms};
        for (;; Sleep(1)) {
            if (access_lost())
                return DXGI_ERROR_ACCESS_LOST;

            const Clock::time_point now = Clock::now();
            const bool moved = now >= next_pointer_ && poll_pointer(now, *info);
            const bool composed = now >= next_frame_ && poll_screen(now, *info);
            if (moved || composed)
                break;

            if (now >= deadline) {
                control().timeouts++;
                return DXGI_ERROR_WAIT_TIMEOUT;
            }
        }

        held_ = true;
        return texture_->QueryInterface(IID_PPV_ARGS(resource));
    }

    HRESULT STDMETHODCALLTYPE GetFramePointerShape(UINT capacity, void *buffer, UINT *size,
                                                   DXGI_OUTDUPL_POINTER_SHAPE_INFO *info) override
    {
        if (!held_)
            contract_broken("GetFramePointerShape without a frame");

        *size = static_cast<UINT>(shape_.bytes.size());
        if (capacity < *size)
            return DXGI_ERROR_MORE_DATA;
        std::ranges::copy(shape_.bytes, static_cast<uint8_t *>(buffer));
        *info = shape_.info;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE ReleaseFrame() override
    {
        if (!std::exchange(held_, false))
            contract_broken("ReleaseFrame without a frame");
        return access_lost() ? DXGI_ERROR_ACCESS_LOST : S_OK;
    }

    void STDMETHODCALLTYPE GetDesc(DXGI_OUTDUPL_DESC *) override { unused(); }
    HRESULT STDMETHODCALLTYPE GetFrameDirtyRects(UINT, RECT *, UINT *) override { unused(); }
    HRESULT STDMETHODCALLTYPE GetFrameMoveRects(UINT, DXGI_OUTDUPL_MOVE_RECT *, UINT *) override { unused(); }
    HRESULT STDMETHODCALLTYPE MapDesktopSurface(DXGI_MAPPED_RECT *) override { unused(); }
    HRESULT STDMETHODCALLTYPE UnMapDesktopSurface() override { unused(); }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, UINT, const void *) override { unused(); }
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID, const IUnknown *) override { unused(); }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, UINT *, void *) override { unused(); }
    HRESULT STDMETHODCALLTYPE GetParent(REFIID, void **) override { unused(); }

private:
    [[noreturn]] static void unused(const char *method = __builtin_FUNCTION())
    {
        contract_broken("the duplication stand-in has no %s", method);
    }

    bool access_lost() const { return access_epoch_ != control().access_epoch; }

    bool poll_pointer(Clock::time_point now, DXGI_OUTDUPL_FRAME_INFO &info)
    {
        next_pointer_ = now + POINTER_INTERVAL;

        CURSORINFO cursor{.cbSize = sizeof cursor};
        GetCursorInfo(&cursor);
        Pointer pointer;
        if (cursor.flags & CURSOR_SHOWING && !control().pointer_hidden && PtInRect(&area_, cursor.ptScreenPos))
            pointer = {cursor.ptScreenPos.x - area_.left, cursor.ptScreenPos.y - area_.top, true};

        const uint32_t serial = control().shape_serial;
        const bool reshaped = std::exchange(shape_serial_, serial) != serial;
        if (std::exchange(pointer_, pointer) == pointer && !reshaped)
            return false;

        if (reshaped) {
            shape_ = current_shape();
            info.PointerShapeBufferSize = static_cast<UINT>(shape_.bytes.size());
        }
        info.PointerPosition = {{pointer.x, pointer.y}, pointer.visible};
        QueryPerformanceCounter(&info.LastMouseUpdateTime);
        return true;
    }

    bool poll_screen(Clock::time_point now, DXGI_OUTDUPL_FRAME_INFO &info)
    {
        const bool first = next_frame_ == Clock::time_point{};
        const uint32_t presents = control().presents;
        if (std::exchange(presents_, presents) == presents && !first && !screen_.looks_changed())
            return false;

        const ScreenCopy::Rows changed = screen_.update();
        upload(first ? ScreenCopy::Rows{0, screen_.height} : changed);

        // A little less than a period, so that a source at exactly the rate never falls behind.
        const uint32_t hz = control().refresh_hz;
        next_frame_ = now + std::chrono::microseconds{900000 / (hz ? hz : DEFAULT_REFRESH_HZ)};
        info.AccumulatedFrames = 1;
        QueryPerformanceCounter(&info.LastPresentTime);
        control().frames++;
        return true;
    }

    void upload(ScreenCopy::Rows rows)
    {
        if (rows.first >= rows.end)
            return;

        std::span<const uint32_t> pixels{&screen_.pixels[size_t{rows.first} * screen_.width],
                                         size_t{rows.end - rows.first} * screen_.width};
        if (format_ == DXGI_FORMAT_R10G10B10A2_UNORM) {
            converted_.resize(pixels.size());
            std::ranges::transform(pixels, converted_.begin(), to_ten_bit);
            pixels = converted_;
        }

        const D3D11_BOX box{0, rows.first, 0, screen_.width, rows.end, 1};
        context_->UpdateSubresource(texture_, 0, &box, pixels.data(), screen_.width * sizeof(uint32_t), 0);
    }

    const RECT area_;
    const uint64_t output_bit_;
    const DXGI_FORMAT format_;
    const uint32_t access_epoch_ = control().access_epoch;

    ScreenCopy screen_;
    std::vector<uint32_t> converted_;
    ComPtr<ID3D11DeviceContext> context_;
    ComPtr<ID3D11Texture2D> texture_;
    bool held_ = false;
    uint32_t presents_ = 0;
    Clock::time_point next_frame_;

    Pointer pointer_;
    Shape shape_;
    uint32_t shape_serial_ = UINT32_MAX;
    Clock::time_point next_pointer_;
};

} // namespace

HRESULT duplicate_output(IDXGIOutput *output, IUnknown *device, DXGI_FORMAT format, IDXGIOutputDuplication **result)
{
    ComPtr<ID3D11Device> d3d11;
    DXGI_OUTPUT_DESC desc;
    if (FAILED(device->QueryInterface(COM_OUT(d3d11))) || FAILED(output->GetDesc(&desc)))
        contract_broken("duplication needs a Direct3D 11 device and an attached output");

    if (const HRESULT refusal = control().refusal)
        return refusal;

    const RECT &area = desc.DesktopCoordinates;
    const uint64_t output_bit = uint64_t{1} << area.left / (area.right - area.left);
    if (duplicated.fetch_or(output_bit) & output_bit)
        return E_INVALIDARG;

    *result = new Duplication{area, output_bit, d3d11, format};
    return S_OK;
}
