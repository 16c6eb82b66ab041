// The virtual controllers that stand for the guests' gamepads. A controller is plugged in by a gamepad's first button
// and outlasts the gamepad, so that a game keeps its player when a guest reconnects.
//
// Any thread may call. The pool's lock is a leaf. The controllers' threads take no lock: they read whose gamepad their
// rumble is for from `rumble_keys` and queue it, and they are joined after the lock has been released.
#pragma once

#include "host/gamepad/pad.h"
#include "tesqua/queue.h"
#include "transport/control.h"

#include <atomic>
#include <vector>

constexpr size_t CONTROLLER_SLOTS = 16;

struct ControllerKey {
    uint32_t guest;
    uint8_t index; // Among the guest's gamepads.

    bool operator==(const ControllerKey &) const = default;
};

struct ControllerSlot {
    std::unique_ptr<VirtualPad> pad;
    std::optional<ControllerKey> key; // The gamepad that uses it.
    uint32_t owner = 0;               // The user who last did.
    PadReport report;
};

struct ControllerPool {
    ControllerKind kind{};
    UniqueFile bus; // None when the virtual USB adapter carries the controllers.
    Queue rumble;

    Mutex lock;
    std::array<ControllerSlot, CONTROLLER_SLOTS> slots;
    std::array<std::atomic<uint64_t>, CONTROLLER_SLOTS> rumble_keys{}; // Each slot's key, written under the lock.
};

// The gamepad bus has no DualSense, and gives a DualShock 4 for it. Null when the bus is needed and missing.
std::unique_ptr<ControllerPool> controller_pool_create(ControllerKind kind, bool on_vusb);

// A button, and a state with a button held, take a controller for a gamepad that has none; `owner` is its user's id.
void controller_button(ControllerPool &pool, ControllerKey key, uint32_t owner, uint32_t button, bool pressed);
void controller_state(ControllerPool &pool, ControllerKey key, uint32_t owner, const GamepadStateInput &state);
void controller_axis(ControllerPool &pool, ControllerKey key, uint32_t axis, int32_t value);
void controller_trigger(ControllerPool &pool, ControllerKey key, uint32_t axis, int32_t value);

// A whole input report for a DualSense, or a touch record for a DualShock 4.
void controller_raw_report(ControllerPool &pool, ControllerKey key, Bytes data);

// Lets go of everything on the controller. With `unassign` it becomes free for another gamepad.
void controller_release(ControllerPool &pool, ControllerKey key, bool unassign);
void controller_release_guest(ControllerPool &pool, uint32_t guest);

void controller_unplug_all(ControllerPool &pool);

// Gets what games have sent to a guest's controller. No lock is held.
using ControllerFeedback = std::function<void(uint32_t guest, const HostMessage &message)>;

// Waits for rumble, then asks each DualSense for its output. One thread only.
void controller_poll_output(ControllerPool &pool, int32_t timeout_ms, const ControllerFeedback &feedback);
