#include "host/gamepad/pool.h"

#include "core/log.h"
#include "host/vusb/gamepads.h"

namespace {

constexpr uint32_t RUMBLE_SLOTS = 256;
constexpr size_t SPEAKER_BUFFER_SIZE = 4096;

// For the gamepad that had the controller when the game shook it, whoever has it by the time it is sent.
struct Rumble {
    ControllerKey key;
    uint8_t large_motor;
    uint8_t small_motor;
};

struct DualSenseOutput {
    ControllerKey key;
    DeviceOutputKind kind;
    std::vector<uint8_t> data;
};

// Holds the pool's lock. The controllers that are retired meanwhile go once it has been released.
class [[nodiscard]] PoolLock {
public:
    explicit PoolLock(ControllerPool &pool) : guard_{pool.lock} {}

    void retire(ControllerSlot &slot) { retired_.push_back(std::move(slot.pad)); }

private:
    std::vector<std::unique_ptr<VirtualPad>> retired_;
    std::lock_guard<Mutex> guard_;
};

constexpr uint64_t KEY_PRESENT = uint64_t{1} << 40;

// Under the pool's lock.
void set_key(ControllerPool &pool, ControllerSlot &slot, std::optional<ControllerKey> key)
{
    slot.key = key;
    pool.rumble_keys[&slot - pool.slots.data()] =
        key ? KEY_PRESENT | uint64_t{key->index} << 32 | key->guest : uint64_t{0};
}

// On the controller's own thread, which waits for nothing: a plug holds the pool's lock through the bus's settling.
// Rumble for a controller that no gamepad has is for nobody.
void queue_rumble(ControllerPool &pool, size_t slot, uint8_t large_motor, uint8_t small_motor)
{
    const uint64_t key = pool.rumble_keys[slot];
    if (key & KEY_PRESENT)
        queue_push(pool.rumble,
                   Rumble{{static_cast<uint32_t>(key), static_cast<uint8_t>(key >> 32)}, large_motor, small_motor});
}

bool plug(ControllerPool &pool, ControllerSlot &slot)
{
    const auto index = static_cast<size_t>(&slot - pool.slots.data());
    slot.pad = controller_plug(pool.kind, pool.bus, std::bind_front(queue_rumble, std::ref(pool), index));
    return slot.pad != nullptr;
}

ControllerSlot *first_slot(ControllerPool &pool, auto matches)
{
    const auto found = std::ranges::find_if(pool.slots, matches);
    return found == pool.slots.end() ? nullptr : &*found;
}

ControllerSlot *slot_of(ControllerPool &pool, ControllerKey key)
{
    return first_slot(pool, [key](const ControllerSlot &slot) { return slot.key == key; });
}

ControllerSlot *controller_find_slot(ControllerPool &pool, PoolLock &lock, uint32_t owner)
{
    auto is_free = [](const ControllerSlot &slot) { return slot.pad && !slot.key; };
    ControllerSlot *slot =
        first_slot(pool, [&](const ControllerSlot &slot) { return is_free(slot) && slot.owner == owner; });
    if (!slot)
        slot = first_slot(pool, is_free);
    if (!slot)
        return first_slot(pool, [&](ControllerSlot &slot) { return !slot.pad && plug(pool, slot); });

    // Games set a DualSense's lights and triggers when it appears, and the gamepad has to hear of that.
    if (pool.kind == ControllerKind::DualSense) {
        lock.retire(*slot);
        return plug(pool, *slot) ? slot : nullptr;
    }
    return slot;
}

ControllerSlot *controller_get(ControllerPool &pool, PoolLock &lock, ControllerKey key, uint32_t owner, bool create)
{
    ControllerSlot *slot = slot_of(pool, key);
    if (slot || !create)
        return slot;

    slot = controller_find_slot(pool, lock, owner);
    if (slot) {
        set_key(pool, *slot, key);
        slot->owner = owner;
    }
    return slot;
}

void change(ControllerSlot *slot, auto set, const auto &...values)
{
    if (slot) {
        set(slot->report, values...);
        controller_send_report(*slot->pad, slot->report);
    }
}

void release(ControllerPool &pool, ControllerSlot &slot, bool unassign)
{
    slot.report = {};
    if (slot.pad->kind == ControllerKind::DualSense)
        VirtualDualSenseDeviceSubmitReport(slot.pad->device, pad_dualsense_neutral_report());
    else
        controller_send_report(*slot.pad, slot.report);
    if (unassign)
        set_key(pool, slot, std::nullopt);
}

std::vector<DualSenseOutput> read_dualsense_output(ControllerPool &pool)
{
    std::vector<DualSenseOutput> outputs;
    uint8_t buffer[SPEAKER_BUFFER_SIZE];
    Bytes data;

    PoolLock lock{pool};
    for (ControllerSlot &slot : pool.slots) {
        if (!slot.key)
            continue;

        VusbDevice &device = slot.pad->device;
        if (VirtualDualSenseDeviceReadOutputReport(device, {buffer, SONY_REPORT_SIZE}, data) == VusbStatus::Success)
            outputs.push_back({*slot.key, DeviceOutputKind::Report, {data.begin(), data.end()}});
        if (VirtualDualSenseDeviceReadAudio(device, buffer, data) == VusbStatus::Success)
            outputs.push_back({*slot.key, DeviceOutputKind::SpeakerAudio, {data.begin(), data.end()}});
    }
    return outputs;
}

} // namespace

std::unique_ptr<ControllerPool> controller_pool_create(ControllerKind kind, bool on_vusb)
{
    auto pool = std::make_unique<ControllerPool>();
    pool->kind = on_vusb || kind == ControllerKind::Xbox360 ? kind : ControllerKind::DualShock4;
    pool->rumble = queue_create<Rumble>(RUMBLE_SLOTS);

    const char *back_end = on_vusb ? "Morvek Virtual USB Adapter" : "ViGEm";
    if (!on_vusb && !(pool->bus = vigem_connect())) {
        app_log(LOG_INFO, "Failed to initialize host gamepad input via %s", back_end);
        return nullptr;
    }
    app_log(LOG_DEBUG, "Using %s for host gamepad input", back_end);
    return pool;
}

void controller_button(ControllerPool &pool, ControllerKey key, uint32_t owner, uint32_t button, bool pressed)
{
    PoolLock lock{pool};
    if (pool.kind != ControllerKind::DualSense)
        change(controller_get(pool, lock, key, owner, true), pad_set_button, button, pressed);
}

void controller_state(ControllerPool &pool, ControllerKey key, uint32_t owner, const GamepadStateInput &state)
{
    PoolLock lock{pool};
    change(controller_get(pool, lock, key, owner, state.buttons != 0), pad_set_state, state);
}

void controller_axis(ControllerPool &pool, ControllerKey key, uint32_t axis, int32_t value)
{
    PoolLock lock{pool};
    change(slot_of(pool, key), pad_set_stick, axis, value);
}

void controller_trigger(ControllerPool &pool, ControllerKey key, uint32_t axis, int32_t value)
{
    PoolLock lock{pool};
    change(slot_of(pool, key), pad_set_trigger, axis, value);
}

void controller_raw_report(ControllerPool &pool, ControllerKey key, Bytes data)
{
    PoolLock lock{pool};
    ControllerSlot *slot = slot_of(pool, key);
    if (!slot)
        return;

    if (pool.kind == ControllerKind::DualSense && data.size() == SONY_REPORT_SIZE)
        VirtualDualSenseDeviceSubmitReport(slot->pad->device, data.first<SONY_REPORT_SIZE>());
    else if (pool.kind == ControllerKind::DualShock4 && pad_set_touch(slot->report, data))
        controller_send_report(*slot->pad, slot->report);
}

void controller_release(ControllerPool &pool, ControllerKey key, bool unassign)
{
    PoolLock lock{pool};
    if (ControllerSlot *slot = slot_of(pool, key))
        release(pool, *slot, unassign);
}

void controller_release_guest(ControllerPool &pool, uint32_t guest)
{
    PoolLock lock{pool};
    for (ControllerSlot &slot : pool.slots)
        if (slot.key && slot.key->guest == guest)
            release(pool, slot, true);
}

void controller_unplug_all(ControllerPool &pool)
{
    PoolLock lock{pool};
    for (ControllerSlot &slot : pool.slots) {
        lock.retire(slot);
        set_key(pool, slot, std::nullopt);
        slot = {};
    }
}

void controller_poll_output(ControllerPool &pool, int32_t timeout_ms, const ControllerFeedback &feedback)
{
    if (std::optional<Rumble> rumble = queue_pop<Rumble>(pool.rumble, timeout_ms))
        feedback(rumble->key.guest, RumbleMessage{rumble->key.index, rumble->large_motor, rumble->small_motor});

    if (pool.kind == ControllerKind::DualSense)
        for (const DualSenseOutput &output : read_dualsense_output(pool))
            feedback(output.key.guest, DeviceOutputMessage{output.key.index, output.kind, output.data});
}
