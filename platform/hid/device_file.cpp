// Feature and output reports, which go through the device's file. It is opened anew for each.

#include "hid/device.h"

#include <winioctl.h>
#include <hidclass.h>

namespace {

constexpr DWORD WRITE_TIMEOUT_MS = 1000;

UniqueFile open_device(const HidDevice &device, const char *function = __builtin_FUNCTION())
{
    UniqueFile file{CreateFileW(device.path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr)};
    if (!file)
        log_last_error("CreateFile", function);
    return file;
}

bool started(BOOL finished)
{
    return finished || GetLastError() == ERROR_IO_PENDING;
}

} // namespace

bool tsq_hid_device_feature(const HidDevice &device, MutableBytes buffer)
{
    const UniqueFile file = open_device(device);
    if (!file)
        return false;

    OVERLAPPED request{};
    const auto size = static_cast<DWORD>(buffer.size());
    DWORD read = 0;
    if (!started(
            DeviceIoControl(file, IOCTL_HID_GET_FEATURE, buffer.data(), size, buffer.data(), size, &read, &request)))
        return log_last_error("DeviceIoControl");
    return GetOverlappedResult(file, &request, &read, TRUE) || log_last_error("GetOverlappedResult");
}

void tsq_hid_device_write(const HidDevice &device, Bytes report)
{
    const UniqueFile file = open_device(device);
    if (!file)
        return;

    const UniqueHandle done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    OVERLAPPED request{};
    request.hEvent = done;
    if (!started(WriteFile(file, report.data(), static_cast<DWORD>(report.size()), nullptr, &request))) {
        log_last_error("WriteFile");
        return;
    }

    // The system holds on to the report and the request until even a cancelled write has completed.
    const bool given_up = WaitForSingleObject(done, WRITE_TIMEOUT_MS) != WAIT_OBJECT_0;
    if (given_up)
        CancelIoEx(file, &request);
    if (DWORD written = 0; !GetOverlappedResult(file, &request, &written, TRUE) && !given_up)
        log_last_error("GetOverlappedResult");
}
