// A user-mode driver host inside the process: it loads the signed qv.dll, gives it its frameworks, and makes its device
// interface and its monitors appear to the program. It runs the lines of the file RIG_DRIVER_COMMANDS, those that are
// there at the start before it loads the driver, and reports on standard error. See rig/display_driver.py.

#include "interfaces/qv_control.h"
#include "umdf.h"

#include <evntprov.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace {

std::atomic<bool> started;
std::atomic<DWORD> pause_ms = INFINITE; // As long as the driver asks for.
std::atomic<bool> pause_held;
std::atomic<bool> pings_lost;
std::atomic<bool> stalled; // Requests reach no driver and are never ended, as with a driver that has stopped working.
std::atomic<int> pings;
std::atomic<int> event_level = 4;
std::atomic<int> providers;
std::streamoff commands_read;

void await(auto condition)
{
    while (!condition())
        SleepEx(5, FALSE);
}

void WINAPI sleep(DWORD ms)
{
    if (on_worker_thread) {
        report("pause %lu", ms);
        await([] { return !pause_held; });
        ms = std::min<DWORD>(ms, pause_ms);
    }
    SleepEx(ms, FALSE);
}

ULONG WINAPI register_provider(const GUID *id, PENABLECALLBACK, void *, REGHANDLE *handle)
{
    providers++;
    *handle = id->Data1;
    return ERROR_SUCCESS;
}

ULONG WINAPI unregister_provider(REGHANDLE)
{
    providers--;
    return ERROR_SUCCESS;
}

BOOLEAN WINAPI event_enabled(REGHANDLE, const EVENT_DESCRIPTOR *event)
{
    constexpr ULONGLONG SYSTEM_CHANNEL_KEYWORD = 1ull << 63;
    return event->Level <= event_level && event->Keyword & SYSTEM_CHANNEL_KEYWORD;
}

ULONG WINAPI write_event(REGHANDLE provider, const EVENT_DESCRIPTOR *event, const GUID *, const GUID *, ULONG count,
                         EVENT_DATA_DESCRIPTOR *fields)
{
    std::string line;
    for (const EVENT_DATA_DESCRIPTOR &field : std::span{fields, count})
        line += " " + hex(reinterpret_cast<const void *>(field.Ptr), field.Size);
    report("event %08llX %u %u %u%s", provider, event->Id, event->Level, event->Opcode, line.c_str());
    return ERROR_SUCCESS;
}

void load_driver()
{
    wchar_t own_path[MAX_PATH];
    GetModuleFileNameW(GetModuleHandleW(L"umdf.dll"), own_path, MAX_PATH);
    const auto path = std::filesystem::path{own_path}.parent_path().parent_path() / L"dist\\qv.dll";
    auto *entry = reinterpret_cast<void *>(GetProcAddress(LoadLibraryW(path.c_str()), "FxDriverEntryUm"));
    if (!entry)
        contract_broken("%ls cannot be loaded", path.c_str());

    // Opaque to a driver of UMDF 2, which gets it only here.
    static uint64_t driver_object;
    WDFDEVICE_INIT init{};
    NTSTATUS status = reinterpret_cast<NTSTATUS (*)(PDRIVER_OBJECT, UNICODE_STRING *)>(entry)(
        reinterpret_cast<PDRIVER_OBJECT>(&driver_object), nullptr);
    if (NT_SUCCESS(status))
        status = driver->device_add(reinterpret_cast<WDFDRIVER>(driver), &init);

    // The second time, the computer wakes from sleep.
    for (WDF_POWER_DEVICE_STATE previous : {WdfPowerDeviceD3Final, WdfPowerDeviceD3})
        if (NT_SUCCESS(status))
            status = init.power.EvtDeviceD0Entry(reinterpret_cast<WDFDEVICE>(device), previous);
    if (NT_SUCCESS(status))
        adapter_finish_init();
    report("started %08lX", status);
}

void unload_driver()
{
    WdfObjectDelete(driver);
    report("unloaded with %d providers and %d traces", providers.load(), tracing);
}

void run(const std::string &line)
{
    std::istringstream words{line};
    std::string name, function;
    UINT first = 0, second = 0;
    words >> name;
    if (name == "fail")
        words >> function;
    words >> first >> second;

    const std::map<std::string, std::function<void()>> commands{
        {"fail", [&] { inject_failure(function, static_cast<NTSTATUS>(first)); }},
        {"event_level", [&] { event_level = static_cast<int>(first); }},
        {"pause", [&] { pause_ms = first; }},
        {"hold", [&] { pause_held = first; }},
        {"lose_pings", [&] { pings_lost = first; }},
        {"stall", [&] { stalled = first; }},
        {"await_ping", [] { await([before = pings.load()] { return pings > before; }); }},
        {"await_work", [&] { await([&] { return queued_work >= first; }); }},
        {"commit", [&] { adapter_commit_modes(first, second); }},
        {"modes", [&] { monitor_report_modes(first, second); }},
        {"assign", [&] { monitor_assign_swap_chain(first, true); }},
        {"assign_elsewhere", [&] { monitor_assign_swap_chain(first, false); }},
        {"unassign", [&] { monitor_unassign_swap_chain(first); }},
        {"present", [&] { swap_chain_present(static_cast<int>(first)); }},
        {"abandon", swap_chain_abandon},
        {"headless", [] { headless = true; }},
        {"extend", desktop_extend},
        {"unload", unload_driver},
    };
    commands.at(name)();
    report("done");
}

void run_new_commands()
{
    std::ifstream file{getenv("RIG_DRIVER_COMMANDS"), std::ios::binary};
    file.seekg(commands_read);
    for (std::string line; std::getline(file, line) && !file.eof(); commands_read += std::ssize(line) + 1)
        run(line);
}

DWORD WINAPI host_thread(void *)
{
    load_driver();
    for (started = true;; SleepEx(20, FALSE))
        run_new_commands();
}

DWORD open_device(uint32_t)
{
    await([] { return started.load(); });
    const bool present = device && !device->deleted && device->interface_class == GUID_DEVINTERFACE_QV;
    return present ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

void control(DeviceRequest request)
{
    if (stalled) {
        static std::vector<DeviceRequest> held;
        static std::mutex lock;
        std::lock_guard guard{lock};
        return held.push_back(std::move(request));
    }
    const bool ping = request.code == IOCTL_QV_PING;
    if (device->deleted || (ping && pings_lost))
        return request.complete(ERROR_DEVICE_REMOVED, {});
    dispatch_request(std::move(request));
    pings += ping;
}

void install()
{
    if (!getenv("RIG_DRIVER_COMMANDS"))
        contract_broken("RIG_DRIVER_COMMANDS names no file");
    run_new_commands();

    hook_export(L"kernel32.dll", "Sleep", sleep);
    hook_export(L"advapi32.dll", "EventRegister", register_provider);
    hook_export(L"advapi32.dll", "EventUnregister", unregister_provider);
    hook_export(L"advapi32.dll", "EventEnabled", event_enabled);
    hook_export(L"advapi32.dll", "EventWriteTransfer", write_event);
    desktop_install();
    emulate_device({.interface_class = GUID_DEVINTERFACE_QV,
                    .control = control,
                    .open = open_device,
                    .instance = DEVICE_INSTANCE});
    CloseHandle(CreateThread(nullptr, 0, host_thread, nullptr, 0, nullptr));
}

} // namespace

void report(const char *format, ...)
{
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);

    // In one piece, since the program writes to the same pipe.
    const std::string line = std::string{"driver: "} + text + "\n";
    DWORD written;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

std::string hex(const void *data, size_t size)
{
    std::string text;
    for (uint8_t byte : Bytes{static_cast<const uint8_t *>(data), size})
        text += {"0123456789abcdef"[byte >> 4], "0123456789abcdef"[byte & 15]};
    return text;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void *)
{
    if (reason == DLL_PROCESS_ATTACH)
        install();
    return TRUE;
}
