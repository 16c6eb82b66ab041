// Desktop duplication hands out a frame only when the desktop is composed again, so a still screen gives none. This
// helper forces a composition by presenting to a window of one all but transparent pixel, from a thread of its own.
// When any of that fails, a present too, it ends quietly, and the capture goes on without forced frames.
#pragma once

#include "tesqua/win32.h"

#include <atomic>
#include <cstdint>

struct ID3D11Device;

struct MinFrameRateCtx {
    // Starts the thread, for the output whose corner is at these desktop coordinates. It presents with `device`, a
    // device of the default adapter that an earlier helper used, or with one of its own when that is null.
    MinFrameRateCtx(int32_t left, int32_t top, ComPtr<ID3D11Device> device = {});
    MinFrameRateCtx(const MinFrameRateCtx &) = delete;
    MinFrameRateCtx &operator=(const MinFrameRateCtx &) = delete;
    ~MinFrameRateCtx();

    // Ends the thread, and gives its device to the next helper. Null when it had none.
    ComPtr<ID3D11Device> finish();

    // False once the thread has ended, by `finish` or by a failure of its own.
    bool running() const;

    const int32_t x;
    const int32_t y;
    std::atomic<bool> stop = false;
    std::atomic<bool> full_fps = false; // Present continuously.
    std::atomic<bool> nudge = false;    // Present once.
    ComPtr<ID3D11Device> device;        // The thread's while it runs.
    UniqueHandle thread;
};
