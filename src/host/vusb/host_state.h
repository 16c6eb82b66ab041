// The tablet and the microphone of a running host. Each is plugged in by its first input and has a lock of its own,
// which is held while it is used, made or taken away. A microphone is also destroyed under it, a tablet after it, since
// the tablet's watchdog may take a while to end. Their threads take no lock. Any thread may call.
#pragma once

#include "host/vusb/microphone.h"
#include "host/vusb/tablet.h"

// The setting "host_virtual_microphone".
enum class MicrophoneMode : int32_t {
    Off = 0,
    WhileConnected = 1,
    Persistent = 2, // The device outlasts the guests and the program, so that other programs keep their choice of it.
};

struct VusbHostState {
    ~VusbHostState();

    uint32_t major = 0; // The driver's version.
    uint32_t minor = 0;
    Queue notifications;

    std::atomic<bool> tablet_enabled;
    std::atomic<bool> tablet_plugged;
    Mutex tablet_lock;
    std::unique_ptr<VirtualTablet> tablet;
    bool tablet_resting = false; // A faulty one has gone, and the computer is given time to notice.

    std::atomic<MicrophoneMode> microphone_mode;
    Mutex microphone_lock;
    std::unique_ptr<VirtualMicrophone> microphone;

    UniqueHandle stop{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    Thread notification_thread;
};

// Null without a driver.
std::unique_ptr<VusbHostState> vusb_host_create();

// These say which devices input may plug in from now on. They take no lock and wait for nothing.
void vusb_host_allow_tablet(VusbHostState &state, bool allowed);
void vusb_host_allow_microphone(VusbHostState &state, MicrophoneMode mode);

// False when there was no tablet, or it is still allowed.
bool vusb_host_remove_unused_tablet(VusbHostState &state);

// Removes the devices that are no longer allowed, but for a persistent microphone.
void vusb_host_remove_unused(VusbHostState &state);

void vmicrophone_set_mode(VusbHostState &state, MicrophoneMode mode, const std::atomic<uint32_t> &guest_count);

void vusb_host_submit(VusbHostState &state, const TabletPenEvent &event);
void vusb_host_submit(VusbHostState &state, const TabletControlInput &event);
void vusb_host_submit(VusbHostState &state, const MicrophonePacket &packet);
