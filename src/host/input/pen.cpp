#include "host/input/pen.h"

#include "core/log.h"
#include "tesqua/win32.h"

#include <windows.h>

#include <algorithm>
#include <atomic>

namespace {

constexpr int32_t PEN_OFFSET = 3; // Pixels, to the right and down.

// Windows 10 1809 and later.
struct SyntheticPointerApi {
    HANDLE(WINAPI *create)(POINTER_INPUT_TYPE type, ULONG max_count, POINTER_FEEDBACK_MODE mode) = nullptr;
    BOOL(WINAPI *inject)(HANDLE device, const POINTER_TYPE_INFO *info, UINT32 count) = nullptr;
    void(WINAPI *destroy)(HANDLE device) = nullptr;
    bool complete = false;

    SyntheticPointerApi()
    {
        HMODULE user32 = GetModuleHandleW(L"user32.dll");
        complete = resolve(user32, "CreateSyntheticPointerDevice", create) &&
                   resolve(user32, "InjectSyntheticPointerInput", inject) &&
                   resolve(user32, "DestroySyntheticPointerDevice", destroy);
    }
};

const SyntheticPointerApi &pointer_api()
{
    static const SyntheticPointerApi api;
    return api;
}

// After one failure no further device is tried. Those that exist go on working.
std::atomic<bool> creation_failed;

bool makes_devices()
{
    return pointer_api().complete && !creation_failed;
}

bool create_device(GuestPen &pen)
{
    if (!makes_devices())
        return false;

    pen.pointer_device.reset(pointer_api().create(PT_PEN, 1, POINTER_FEEDBACK_DEFAULT));
    if (!pen.pointer_device) {
        app_log(LOG_DEBUG, "'CreateSyntheticPointerDevice' failed with error 0x%lX", GetLastError());
        creation_failed = true;
    }
    return pen.pointer_device != nullptr;
}

POINTER_FLAGS pointer_flags(uint32_t state, bool was_touching)
{
    bool touching = state & PEN_STATE_TOUCHING;

    POINTER_FLAGS flags = POINTER_FLAG_PRIMARY | POINTER_FLAG_CONFIDENCE;
    if (!(state & PEN_STATE_OUT_OF_RANGE))
        flags |= POINTER_FLAG_INRANGE;
    if (touching)
        flags |= POINTER_FLAG_INCONTACT |
                 (state & PEN_STATE_BARREL_1 ? POINTER_FLAG_SECONDBUTTON : POINTER_FLAG_FIRSTBUTTON);
    if (touching == was_touching)
        return flags | POINTER_FLAG_UPDATE;
    return flags | (touching ? POINTER_FLAG_DOWN : POINTER_FLAG_UP);
}

void remember_contact(GuestPen &pen, const PenContact &sample)
{
    pen.contact = sample.input.flags & PEN_STATE_TOUCHING ? std::optional{sample} : std::nullopt;
}

void send_pen(GuestPen &pen, const PenContact &sample, POINTER_FLAGS extra_flags = POINTER_FLAG_NONE)
{
    const PenInput &input = sample.input;

    POINTER_TYPE_INFO info{};
    info.type = PT_PEN;
    info.penInfo.pointerInfo.pointerType = PT_PEN;
    info.penInfo.pointerInfo.pointerFlags = pointer_flags(input.flags, pen.contact.has_value()) | extra_flags;
    const DesktopPoint position = pen_position(pen, input, sample.output);
    info.penInfo.pointerInfo.ptPixelLocation = {
        position.x - GetSystemMetrics(SM_XVIRTUALSCREEN),
        position.y - GetSystemMetrics(SM_YVIRTUALSCREEN),
    };
    info.penInfo.penFlags = (input.flags & PEN_STATE_BARREL_1 ? PEN_FLAG_BARREL : 0) |
                            (input.flags & PEN_STATE_ERASER ? PEN_FLAG_ERASER : 0) |
                            (input.flags & PEN_STATE_INVERTED ? PEN_FLAG_INVERTED : 0);
    info.penInfo.penMask = PEN_MASK_PRESSURE | PEN_MASK_ROTATION | PEN_MASK_TILT_X | PEN_MASK_TILT_Y;
    info.penInfo.pressure = input.pressure;
    info.penInfo.rotation = input.rotation;
    info.penInfo.tiltX = input.tilt_x;
    info.penInfo.tiltY = input.tilt_y;

    remember_contact(pen, sample);
    if (!pointer_api().inject(pen.pointer_device.get(), &info, 1))
        app_log(LOG_DEBUG, "'InjectSyntheticPointerInput' failed with error 0x%lX", GetLastError());
}

void emulate_with_mouse(GuestPen &pen, GuestMouse &mouse, const PenInput &input, const PointerTarget &target)
{
    static std::atomic_flag announced;
    if (!announced.test_and_set()) {
        app_log(LOG_DEBUG, "Pen injection not fully supported on this version of Windows");
        app_log(LOG_DEBUG, "Falling back to pen-to-mouse emulation mode");
    }

    const DesktopPoint position = pen_position(pen, input, target.output);
    inject_mouse_motion(mouse, {.x = position.x - target.output.left, .y = position.y - target.output.top}, target);

    bool touching = input.flags & PEN_STATE_TOUCHING;
    if (touching != pen.contact.has_value())
        inject_mouse_button(mouse, {MouseButton::Left, touching});
    remember_contact(pen, {input, target.output});
}

} // namespace

DesktopPoint pen_position(const GuestPen &pen, const PenInput &input, const DesktopRect &output)
{
    const int32_t offset = pen.pointer_device || makes_devices() ? PEN_OFFSET : 0;
    auto along = [offset](int32_t position, int32_t begin, int32_t end) {
        return begin + std::clamp(position + offset, 0, std::max(end - begin - 1, 0));
    };
    return {along(input.x, output.left, output.right), along(input.y, output.top, output.bottom)};
}

void GuestPen::DeviceDeleter::operator()(void *device) const
{
    pointer_api().destroy(device);
}

void inject_pen(GuestPen &pen, GuestMouse &mouse, const PenInput &input, const PointerTarget &target)
{
    bool is_new = !pen.pointer_device;
    if (is_new && !create_device(pen))
        return emulate_with_mouse(pen, mouse, input, target);

    PenContact sample{input, target.output};
    send_pen(pen, sample, is_new ? POINTER_FLAG_NEW : POINTER_FLAG_NONE);

    if (input.flags & PEN_STATE_DOUBLE_CLICK) {
        sample.input.flags &= ~PEN_STATE_TOUCHING;
        send_pen(pen, sample);
        sample.input.flags |= PEN_STATE_TOUCHING;
        send_pen(pen, sample);
    }
}

void inject_release_pen(GuestPen &pen, GuestMouse &mouse)
{
    if (!pen.contact)
        return;

    if (pen.pointer_device) {
        PenContact lifted = *pen.contact;
        lifted.input.flags = PEN_STATE_OUT_OF_RANGE;
        lifted.input.pressure = 0;
        send_pen(pen, lifted);
    } else {
        inject_mouse_button(mouse, {MouseButton::Left, false});
        pen.contact.reset();
    }
}
