#include "host/device_io.h"

#include <setupapi.h>

#include <algorithm>
#include <memory>

namespace {

std::wstring interface_path(HDEVINFO set, SP_DEVICE_INTERFACE_DATA &entry)
{
    DWORD size = 0;
    SetupDiGetDeviceInterfaceDetailW(set, &entry, nullptr, 0, &size, nullptr);
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
        return {};

    std::vector<uint8_t> storage(size);
    auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W *>(storage.data());
    detail->cbSize = sizeof *detail;
    return SetupDiGetDeviceInterfaceDetailW(set, &entry, detail, size, nullptr, nullptr) ? detail->DevicePath : L"";
}

// What a request lends the driver until it ends: its record, its event and the buffer for the answer.
struct InFlight {
    OVERLAPPED overlapped{};
    UniqueHandle done;
    std::vector<uint8_t> answer;
};

// How long a driver has to end a request that was given up. One that takes longer keeps what it was lent for good.
constexpr DWORD CANCEL_WAIT_MS = 1'000;

// The driver then ends the request at once, so that its buffers can be released. False when it does not.
bool await_or_cancel(HANDLE device, InFlight &request, HANDLE cancel, DWORD timeout_ms)
{
    const HANDLE events[] = {request.done.get(), cancel};
    if (WaitForMultipleObjects(cancel ? 2 : 1, events, FALSE, timeout_ms) == WAIT_OBJECT_0)
        return true;
    CancelIoEx(device, &request.overlapped);
    return WaitForSingleObject(request.done, CANCEL_WAIT_MS) == WAIT_OBJECT_0;
}

} // namespace

std::vector<std::wstring> device_interface_paths(const GUID &interface_class)
{
    HDEVINFO set = SetupDiGetClassDevsW(&interface_class, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return {};
    ScopeExit destroy{[set] { SetupDiDestroyDeviceInfoList(set); }};

    std::vector<std::wstring> paths;
    SP_DEVICE_INTERFACE_DATA entry{sizeof entry};
    for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &interface_class, index, &entry); index++) {
        std::wstring path = interface_path(set, entry);
        if (path.empty())
            break;
        paths.push_back(std::move(path));
    }
    return paths;
}

UniqueFile device_open(const std::wstring &path)
{
    constexpr DWORD FLAGS =
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED | FILE_FLAG_WRITE_THROUGH | FILE_FLAG_NO_BUFFERING;
    return UniqueFile{CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FLAGS, nullptr)};
}

std::optional<Bytes> device_control(HANDLE device, uint32_t code, Bytes input, MutableBytes output, HANDLE cancel,
                                    DWORD timeout_ms)
{
    auto request = std::make_unique<InFlight>();
    request->done.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!request->done)
        return std::nullopt;
    request->overlapped.hEvent = request->done;
    request->answer.resize(output.size());

    DWORD returned = 0;
    bool ok = DeviceIoControl(device, code, const_cast<uint8_t *>(input.data()), static_cast<DWORD>(input.size()),
                              request->answer.data(), static_cast<DWORD>(request->answer.size()), &returned,
                              &request->overlapped);
    if (!ok && GetLastError() == ERROR_IO_PENDING) {
        if ((cancel || timeout_ms != INFINITE) && !await_or_cancel(device, *request, cancel, timeout_ms)) {
            // The driver may still write to the record and the buffer, so they are never freed.
            static_cast<void>(request.release());
            SetLastError(ERROR_OPERATION_ABORTED);
            return std::nullopt;
        }
        ok = GetOverlappedResult(device, &request->overlapped, &returned, TRUE);
    }
    if (!ok) {
        const DWORD error = GetLastError(); // Closing the event may change it.
        request.reset();
        SetLastError(error);
        return std::nullopt;
    }

    const size_t size = std::min<size_t>(returned, output.size());
    std::copy_n(request->answer.begin(), size, output.begin());
    return output.first(size);
}
