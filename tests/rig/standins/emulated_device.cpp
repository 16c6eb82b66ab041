#include "emulated_device.h"

#include "hook.h"

#include <setupapi.h>

#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <string>

namespace {

// The address of a record serves as its device information set.
struct Device : EmulatedDevice {
    std::wstring path;
};

struct File {
    Device *device;
    uint32_t id;
};

struct Pending {
    HANDLE file;
    OVERLAPPED *overlapped;
    void *output;
    size_t output_size;
};

// Never destroyed: handles are still being closed while the process ends.
struct State {
    std::list<Device> devices;
    std::recursive_mutex lock;
    std::map<HANDLE, File> files;
    std::map<uint32_t, Pending> pending;
    uint32_t last_id = 0;
} *state;

decltype(&SetupDiGetClassDevsW) real_get_set;
decltype(&SetupDiEnumDeviceInterfaces) real_enumerate;
decltype(&SetupDiGetDeviceInterfaceDetailW) real_get_detail;
decltype(&SetupDiDestroyDeviceInfoList) real_destroy_set;
decltype(&CreateFileW) real_create_file;
decltype(&DeviceIoControl) real_control;
decltype(&CancelIoEx) real_cancel;
decltype(&CloseHandle) real_close;

BOOL fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

Device *find_device(auto matches)
{
    auto found = std::ranges::find_if(state->devices, matches);
    return found == state->devices.end() ? nullptr : &*found;
}

Device *device_of_set(HDEVINFO set)
{
    return find_device([set](Device &device) { return &device == set; });
}

File find_file(HANDLE handle)
{
    std::lock_guard lock{state->lock};
    auto found = state->files.find(handle);
    return found == state->files.end() ? File{} : found->second;
}

HDEVINFO WINAPI get_set(const GUID *guid, const wchar_t *enumerator, HWND parent, DWORD flags)
{
    Device *device = find_device([guid](Device &device) { return guid && device.interface_class == *guid; });
    return device && flags & DIGCF_DEVICEINTERFACE ? device : real_get_set(guid, enumerator, parent, flags);
}

BOOL WINAPI enumerate(HDEVINFO set, SP_DEVINFO_DATA *node, const GUID *guid, DWORD index,
                      SP_DEVICE_INTERFACE_DATA *entry)
{
    Device *device = device_of_set(set);
    if (!device)
        return real_enumerate(set, node, guid, index, entry);
    if (entry->cbSize != sizeof *entry)
        contract_broken("an interface record of size %lu", entry->cbSize);
    if (index > 0)
        return fail(ERROR_NO_MORE_ITEMS);

    *entry = {sizeof *entry, device->interface_class, SPINT_ACTIVE};
    return TRUE;
}

BOOL WINAPI get_detail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA *entry, SP_DEVICE_INTERFACE_DETAIL_DATA_W *detail,
                       DWORD size, DWORD *needed, SP_DEVINFO_DATA *node)
{
    Device *device = device_of_set(set);
    if (!device)
        return real_get_detail(set, entry, detail, size, needed, node);

    const size_t path_size = (device->path.size() + 1) * sizeof(wchar_t);
    const size_t whole = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) + path_size;
    if (needed)
        *needed = static_cast<DWORD>(whole);
    if (size < whole)
        return fail(ERROR_INSUFFICIENT_BUFFER);
    if (detail->cbSize != sizeof *detail)
        contract_broken("an interface detail record of size %lu", detail->cbSize);

    std::memcpy(detail->DevicePath, device->path.c_str(), path_size);
    return TRUE;
}

BOOL WINAPI destroy_set(HDEVINFO set)
{
    return device_of_set(set) || real_destroy_set(set);
}

HANDLE WINAPI create_file(const wchar_t *path, DWORD access, DWORD sharing, SECURITY_ATTRIBUTES *security,
                          DWORD creation, DWORD flags, HANDLE model)
{
    Device *device = find_device([path](Device &device) { return path && device.path == path; });
    if (!device)
        return real_create_file(path, access, sharing, security, creation, flags, model);
    if (creation != OPEN_EXISTING || !(flags & FILE_FLAG_OVERLAPPED))
        contract_broken("a device opened with disposition %lu and flags 0x%lX", creation, flags);

    std::unique_lock lock{state->lock};
    const File file{device, ++state->last_id};
    lock.unlock();
    if (DWORD error = device->open ? device->open(file.id) : ERROR_SUCCESS) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }

    HANDLE handle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    lock.lock();
    state->files[handle] = file;
    return handle;
}

void complete(uint32_t id, DWORD error, Bytes output)
{
    constexpr uint32_t NTSTATUS_FROM_WINDOWS_ERROR = 0xC0070000;

    std::lock_guard lock{state->lock};
    auto entry = state->pending.extract(id);
    if (!entry)
        return;

    const Pending &request = entry.mapped();
    const size_t size = error ? 0 : std::min(output.size(), request.output_size);
    std::copy_n(output.begin(), size, static_cast<uint8_t *>(request.output));

    // The caller may free the record as soon as it has a status.
    const HANDLE event = request.overlapped->hEvent;
    request.overlapped->InternalHigh = size;
    request.overlapped->Internal = error ? NTSTATUS_FROM_WINDOWS_ERROR | error : 0;
    SetEvent(event);
}

BOOL WINAPI control(HANDLE handle, DWORD code, void *input, DWORD input_size, void *output, DWORD output_size,
                    DWORD *returned, OVERLAPPED *overlapped)
{
    const File file = find_file(handle);
    if (!file.device)
        return real_control(handle, code, input, input_size, output, output_size, returned, overlapped);
    if (!overlapped || !overlapped->hEvent)
        contract_broken("request 0x%lX on an overlapped handle has no event", code);

    ResetEvent(overlapped->hEvent);
    overlapped->Internal = STATUS_PENDING;
    std::unique_lock lock{state->lock};
    const uint32_t id = ++state->last_id;
    state->pending[id] = {handle, overlapped, output, output_size};
    lock.unlock();

    auto *bytes = static_cast<const uint8_t *>(input);
    file.device->control({file.id, code, {bytes, bytes + input_size}, output_size, std::bind_front(complete, id)});
    return fail(ERROR_IO_PENDING);
}

// A driver that has stopped working may not end a cancelled request either: RIG_DEVICE_IGNORES_CANCEL.
BOOL WINAPI cancel(HANDLE handle, OVERLAPPED *overlapped)
{
    if (!find_file(handle).device)
        return real_cancel(handle, overlapped);
    if (GetEnvironmentVariableW(L"RIG_DEVICE_IGNORES_CANCEL", nullptr, 0) != 0)
        return TRUE;

    std::lock_guard lock{state->lock};
    for (const auto &[id, request] : std::map{state->pending})
        if (request.file == handle && (!overlapped || request.overlapped == overlapped))
            complete(id, ERROR_OPERATION_ABORTED, {});
    return TRUE;
}

// It takes the lock too, so that no event is closed between a request's status and its signal.
BOOL WINAPI close_handle(HANDLE handle)
{
    if (const File file = find_file(handle); file.device) {
        cancel(handle, nullptr);
        {
            std::lock_guard lock{state->lock};
            state->files.erase(handle);
        }
        if (file.device->close)
            file.device->close(file.id);
    }
    return real_close(handle);
}

void install()
{
    state = new State;
    real_get_set = hook_export(L"setupapi.dll", "SetupDiGetClassDevsW", get_set);
    real_enumerate = hook_export(L"setupapi.dll", "SetupDiEnumDeviceInterfaces", enumerate);
    real_get_detail = hook_export(L"setupapi.dll", "SetupDiGetDeviceInterfaceDetailW", get_detail);
    real_destroy_set = hook_export(L"setupapi.dll", "SetupDiDestroyDeviceInfoList", destroy_set);
    real_create_file = hook_export(L"kernel32.dll", "CreateFileW", create_file);
    real_control = hook_export(L"kernel32.dll", "DeviceIoControl", control);
    real_cancel = hook_export(L"kernel32.dll", "CancelIoEx", cancel);
    real_close = hook_export(L"kernel32.dll", "CloseHandle", close_handle);
}

} // namespace

void emulate_device(EmulatedDevice device)
{
    if (!state)
        install();
    std::wstring path = L"\\\\?\\" + device.instance + L"#{" + std::to_wstring(device.interface_class.Data1) + L"}";
    state->devices.push_back({std::move(device), std::move(path)});
}
