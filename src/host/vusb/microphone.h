// The guest's voice, played into a virtual USB microphone. One thread at a time submits; a feed thread of its own keeps
// the device supplied, with silence until enough sound has gathered to ride out the network's jitter.
#pragma once

#include "host/vusb/microphone_device.h"
#include "media/audio_coder.h"
#include "tesqua/queue.h"
#include "transport/device_record.h"

#include <memory>
#include <optional>

enum class MicrophoneDelivery : uint32_t {
    Buffering = 1,
    Playing = 2,
    Overflow = 3, // The backlog is to be dropped.
};

// Destroying it leaves a persistent device plugged in.
struct VirtualMicrophone {
    ~VirtualMicrophone() { running = false; }

    VusbDevice device;
    AudioCoder decoder;
    Queue frames;
    std::atomic<MicrophoneDelivery> delivery = MicrophoneDelivery::Buffering;
    std::atomic<bool> running = true;
    Thread feed_thread;
};

// A persistent microphone takes over the device of an earlier run; any other removes those first. Null on failure.
std::unique_ptr<VirtualMicrophone> vmicrophone_init(bool persistent);

// Unless `keep` is set, no microphone stays plugged in.
void vmicrophone_destroy(std::unique_ptr<VirtualMicrophone> &microphone, bool keep);
void vmicrophone_destroy_persistent();

// The lowest port with a persisted microphone.
std::optional<uint32_t> vusb_get_persistent_device_index();

void vmicrophone_submit(VirtualMicrophone &microphone, const MicrophonePacket &packet);
