// A driver's device interface inside the process. The program finds it through SetupAPI, opens it with CreateFileW and
// reaches it with DeviceIoControl, like a real one. Any number of stand-ins may add devices side by side.
#pragma once

#include "tesqua/bytes.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// One buffered, overlapped device-control request.
struct DeviceRequest {
    uint32_t file; // Tells the device's open handles apart.
    uint32_t code;
    std::vector<uint8_t> input;
    size_t output_size;

    // From any thread, at once or later; nothing happens when the request has been cancelled meanwhile. `error` is a
    // Windows error, and `output` is cut to `output_size`.
    std::function<void(DWORD error, Bytes output)> complete;
};

// The functions run on the program's threads, possibly on several at once. Only `control` is required.
struct EmulatedDevice {
    GUID interface_class;
    std::function<void(DeviceRequest request)> control;
    std::function<DWORD(uint32_t file)> open;      // Gives a Windows error.
    std::function<void(uint32_t file)> close;      // The handle's pending requests have been cancelled.
    std::wstring instance = L"root#emulated#0000"; // The part of the interface's path that names the device.
};

// Call it while the stand-in is being loaded.
void emulate_device(EmulatedDevice device);
