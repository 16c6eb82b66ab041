// Virtual gamepads on the ViGEmBus driver, for computers without the virtual USB adapter. The owner of a target makes
// all calls on it; a thread of the target's own waits for rumble.
#pragma once

#include "interfaces/vigem.h"
#include "tesqua/bytes.h"
#include "tesqua/thread.h"
#include "tesqua/win32.h"

#include <functional>
#include <memory>

// Destroying it removes the gamepad. The bus outlives it.
struct VigemTarget {
    ~VigemTarget();

    HANDLE bus = nullptr;
    VigemTargetType type{};
    uint32_t serial = 0;
    bool ds4_extended = false; // The driver takes whole reports, with the touch pad.
    UniqueHandle stop{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    Thread notification_thread;
};

using RumbleCallback = std::function<void(uint8_t large_motor, uint8_t small_motor)>;

// None without a driver that speaks our version.
UniqueFile vigem_connect();

// `on_rumble` runs on the target's thread and must not wait for anything. Null when the bus refuses.
std::unique_ptr<VigemTarget> vigem_target_add(HANDLE bus, VigemTargetType type, RumbleCallback on_rumble);

// The 12-byte state.
void vigem_target_x360_update(VigemTarget &target, Bytes state);

// The 64-byte USB input report.
void vigem_target_ds4_update(VigemTarget &target, Bytes report);
