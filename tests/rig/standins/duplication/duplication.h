// Desktop duplication of the machine's X screen. rig/duplication.py is the other side of `Control`.
#pragma once

#include "tesqua/win32.h"

#include <dxgi1_5.h>

#include <atomic>
#include <cstdint>

struct Control {
    // From the test. Zero is always the ordinary case.
    std::atomic<uint32_t> outputs; // The screen is cut into this many, side by side.
    std::atomic<uint32_t> refresh_hz;
    std::atomic<uint32_t> rotation;
    std::atomic<uint32_t> without_formats; // As before Windows 10: no DuplicateOutput1.
    std::atomic<HRESULT> refusal;          // What duplicating answers.
    std::atomic<uint32_t> access_epoch;    // A change ends every duplication.
    std::atomic<uint32_t> pointer_hidden;
    std::atomic<uint32_t> shape_serial;
    std::atomic<uint32_t> secure_desktop; // The input goes to the secure desktop, whose presents alone are composed.
    std::atomic<HRESULT> present_refusal; // What presenting answers instead, as when the device is gone.

    // To the test.
    std::atomic<uint32_t> opened;
    std::atomic<uint32_t> closed;
    std::atomic<uint32_t> frames;
    std::atomic<uint32_t> timeouts;
    std::atomic<uint32_t> presents;
    std::atomic<uint32_t> devices;     // Direct3D 11 devices made.
    std::atomic<uint32_t> swap_chains; // For windows, made.

    DXGI_OUTDUPL_POINTER_SHAPE_INFO shape;
    uint8_t shape_bytes[2 * 1024 * 1024];
};

Control &control();

HRESULT duplicate_output(IDXGIOutput *output, IUnknown *device, DXGI_FORMAT format, IDXGIOutputDuplication **result);
