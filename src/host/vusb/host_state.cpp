#include "host/vusb/host_state.h"

#include "core/log.h"

namespace {

constexpr uint32_t NOTIFICATION_SLOTS = 5;
constexpr int32_t NOTIFICATION_WAIT_MS = 100;
constexpr DWORD REPLUG_DELAY_MS = 1'000;
constexpr std::pair<uint32_t, uint32_t> FIRST_VERSION_WITH_MICROPHONE{2, 5};

// The caller holds tablet_lock.
VirtualTablet *plug_tablet(VusbHostState &state)
{
    if (!state.tablet_enabled)
        return nullptr;

    if (!state.tablet) {
        state.tablet = vtablet_init(state.notifications);
        state.tablet_plugged = state.tablet != nullptr;
        if (!state.tablet)
            state.tablet_enabled = false;
    }
    return state.tablet.get();
}

// Likewise. The caller destroys the tablet once it has let go of the lock: the tablet's watchdog may be seeing a
// restart of the vendor's service through, and the owner's pen must not wait for that. Null when there was none.
std::unique_ptr<VirtualTablet> unplug_tablet(VusbHostState &state)
{
    state.tablet_plugged = false;
    return std::move(state.tablet);
}

void submit_to_tablet(VusbHostState &state, const auto &event)
{
    std::lock_guard lock{state.tablet_lock};
    if (VirtualTablet *tablet = state.tablet_resting ? nullptr : plug_tablet(state))
        vtablet_submit(*tablet, event);
}

// A tablet that has been removed meanwhile stays so.
void replace_tablet(VusbHostState &state)
{
    std::unique_lock lock{state.tablet_lock};
    std::unique_ptr<VirtualTablet> faulty = unplug_tablet(state);
    if (!faulty)
        return;
    state.tablet_resting = true;

    lock.unlock();
    faulty.reset();
    const bool stopping = WaitForSingleObject(state.stop, REPLUG_DELAY_MS) != WAIT_TIMEOUT;
    lock.lock();

    state.tablet_resting = false;
    if (!stopping)
        plug_tablet(state);
}

void vusb_notification_thread(VusbHostState &state)
{
    while (WaitForSingleObject(state.stop, 0) == WAIT_TIMEOUT) {
        if (queue_pop<VusbNotification>(state.notifications, NOTIFICATION_WAIT_MS) == VUSB_NOTIFICATION_TABLET_FAULTY) {
            app_log(LOG_INFO, "Received VUSB_NOTIFICATION_TABLET_FAULTY");
            replace_tablet(state);
        }
    }
}

MicrophoneMode supported_mode(const VusbHostState &state, MicrophoneMode wanted)
{
    if (wanted == MicrophoneMode::Off || std::pair{state.major, state.minor} >= FIRST_VERSION_WITH_MICROPHONE)
        return wanted;

    app_log(LOG_NOISE, "Morvek Virtual USB Adapter version has no microphone support");
    return MicrophoneMode::Off;
}

// The caller holds microphone_lock.
VirtualMicrophone *plug_microphone(VusbHostState &state)
{
    const MicrophoneMode mode = state.microphone_mode;
    if (mode == MicrophoneMode::Off)
        return nullptr;

    if (!state.microphone)
        state.microphone = vmicrophone_init(mode == MicrophoneMode::Persistent);
    if (!state.microphone)
        state.microphone_mode = MicrophoneMode::Off;
    return state.microphone.get();
}

} // namespace

std::unique_ptr<VusbHostState> vusb_host_create()
{
    auto state = std::make_unique<VusbHostState>();
    if (!IsCompatibleVirtualUsbControllerPresent(VUSB_API_VERSION)) {
        app_log(LOG_DEBUG,
                "IsCompatibleVirtualUsbControllerPresent failed for api version %u, no compatible driver found.",
                VUSB_API_VERSION);
    } else if (!VirtualUsbControllerGetVersion(state->major, state->minor)) {
        app_log(LOG_NOISE, "VirtualUsbControllerGetVersion failed.");
    } else {
        state->notifications = queue_create<VusbNotification>(NOTIFICATION_SLOTS);
        state->notification_thread = Thread{[&self = *state] { vusb_notification_thread(self); }};
        app_log(LOG_DEBUG, "Morvek Virtual USB Adapter available");
        return state;
    }

    app_log(LOG_INFO, "Morvek Virtual USB Adapter failed to initialize, no virtual device support");
    return nullptr;
}

VusbHostState::~VusbHostState()
{
    SetEvent(stop);
}

void vusb_host_allow_tablet(VusbHostState &state, bool allowed)
{
    state.tablet_enabled = allowed;
}

void vusb_host_allow_microphone(VusbHostState &state, MicrophoneMode mode)
{
    state.microphone_mode = supported_mode(state, mode);
}

bool vusb_host_remove_unused_tablet(VusbHostState &state)
{
    std::unique_ptr<VirtualTablet> unused;
    if (std::lock_guard lock{state.tablet_lock}; !state.tablet_enabled)
        unused = unplug_tablet(state);
    return unused != nullptr;
}

void vusb_host_remove_unused(VusbHostState &state)
{
    if (vusb_host_remove_unused_tablet(state))
        app_log(LOG_INFO, "Virtual tablet removed due to client disconnect");
    if (std::lock_guard lock{state.microphone_lock}; state.microphone_mode == MicrophoneMode::Off)
        state.microphone.reset();
}

void vmicrophone_set_mode(VusbHostState &state, MicrophoneMode wanted, const std::atomic<uint32_t> &guest_count)
{
    std::lock_guard lock{state.microphone_lock};
    const MicrophoneMode mode = supported_mode(state, wanted);
    const bool persistent = mode == MicrophoneMode::Persistent;

    state.microphone_mode = mode;
    if (persistent && vusb_get_persistent_device_index())
        return;

    vmicrophone_destroy(state.microphone, persistent);
    if (persistent || guest_count > 0)
        plug_microphone(state);
}

void vusb_host_submit(VusbHostState &state, const TabletPenEvent &event)
{
    submit_to_tablet(state, event);
}

void vusb_host_submit(VusbHostState &state, const TabletControlInput &event)
{
    submit_to_tablet(state, event);
}

void vusb_host_submit(VusbHostState &state, const MicrophonePacket &packet)
{
    std::lock_guard lock{state.microphone_lock};
    if (VirtualMicrophone *microphone = plug_microphone(state))
        vmicrophone_submit(*microphone, packet);
}
