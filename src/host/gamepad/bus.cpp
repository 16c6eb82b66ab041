#include "host/gamepad/bus.h"

#include "host/device_io.h"
#include "tesqua/time.h"

#include <array>

namespace {

constexpr uint32_t SERIAL_MAX = 256; // Other programs' gamepads share the numbers.
constexpr uint32_t SETTLE_MS = 300;  // For the system to bind its drivers, before which reports are lost.
constexpr DWORD NOTIFICATION_RETRY_MS = 100;
constexpr DWORD REQUEST_MAX_MS =
    30'000; // Plugging a controller in waits for the system; a bus that takes longer is stuck.
constexpr size_t REQUEST_HEAD_SIZE = 8;

using RequestBuffer = std::array<uint8_t, DS4_SUBMIT_REPORT_EX.size>;

MutableBytes make_request(RequestBuffer &buffer, VigemRequest request, uint32_t serial, Bytes body)
{
    ByteWriter out{std::span{buffer}.first(request.size)};
    out.u32le(static_cast<uint32_t>(request.size));
    out.u32le(serial);
    out.bytes(body);
    out.zeros(out.remaining());
    return out.written();
}

bool send(HANDLE bus, VigemRequest request, uint32_t serial, Bytes body = {})
{
    RequestBuffer buffer;
    return device_control(bus, request.code, make_request(buffer, request, serial, body), {}, nullptr, REQUEST_MAX_MS)
        .has_value();
}

// Gives the serial number, or 0.
uint32_t plug_in(HANDLE bus, VigemTargetType type)
{
    const bool xbox = type == VigemTargetType::Xbox360Wired;
    uint8_t identity[8];
    ByteWriter out{identity};
    out.u32le(static_cast<uint32_t>(type));
    out.u16le(xbox ? 0x045E : 0x054C);
    out.u16le(xbox ? 0x0867 : 0x05C4);

    for (uint32_t serial = 1; serial <= SERIAL_MAX; serial++)
        if (send(bus, VIGEM_PLUGIN_TARGET, serial, identity))
            return serial;
    return 0;
}

void await_notifications(VigemTarget &target, const RumbleCallback &on_rumble)
{
    const bool xbox = target.type == VigemTargetType::Xbox360Wired;
    const VigemRequest request = xbox ? XUSB_REQUEST_NOTIFICATION : DS4_REQUEST_NOTIFICATION;

    for (DWORD pause = 0; WaitForSingleObject(target.stop, pause) == WAIT_TIMEOUT;) {
        RequestBuffer buffer;
        const MutableBytes bytes = make_request(buffer, request, target.serial, {});
        ByteReader in{device_control(target.bus, request.code, bytes, bytes, target.stop).value_or(Bytes{})};
        in.skip(REQUEST_HEAD_SIZE);
        const uint8_t first = in.u8();
        const uint8_t second = in.u8();

        if (in.ok())
            on_rumble(xbox ? first : second, xbox ? second : first);
        pause = in.ok() ? 0 : NOTIFICATION_RETRY_MS;
    }
}

} // namespace

UniqueFile vigem_connect()
{
    for (const std::wstring &path : device_interface_paths(GUID_DEVINTERFACE_BUSENUM_VIGEM))
        if (UniqueFile bus = device_open(path); bus && send(bus, VIGEM_CHECK_VERSION, VIGEM_COMMON_VERSION))
            return bus;
    return {};
}

std::unique_ptr<VigemTarget> vigem_target_add(HANDLE bus, VigemTargetType type, RumbleCallback on_rumble)
{
    auto target = std::make_unique<VigemTarget>();
    target->bus = bus;
    target->type = type;
    target->serial = plug_in(bus, type);
    if (!target->serial)
        return nullptr;

    // Both came with the same version of the driver.
    target->ds4_extended = send(bus, VIGEM_WAIT_DEVICE_READY, target->serial);
    if (!target->ds4_extended && GetLastError() != ERROR_INVALID_PARAMETER)
        return nullptr;

    target->notification_thread = Thread{[&self = *target, on_rumble] { await_notifications(self, on_rumble); }};
    TSQ_Sleep(SETTLE_MS);
    return target;
}

VigemTarget::~VigemTarget()
{
    SetEvent(stop);
    notification_thread.join();
    if (serial)
        send(bus, VIGEM_UNPLUG_TARGET, serial);
}

void vigem_target_x360_update(VigemTarget &target, Bytes state)
{
    send(target.bus, XUSB_SUBMIT_REPORT, target.serial, state);
}

void vigem_target_ds4_update(VigemTarget &target, Bytes report)
{
    if (target.ds4_extended)
        send(target.bus, DS4_SUBMIT_REPORT_EX, target.serial, report.subspan(1));
    else
        send(target.bus, DS4_SUBMIT_REPORT, target.serial, report.subspan(1, DS4_REPORT_SIZE));
}
