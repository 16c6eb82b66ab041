// The model of a USB microphone: one channel of 16 bits at 48 kHz.
#pragma once

#include "host/vusb/vusb.h"

// 10 ms.
using MicrophoneFrame = std::array<int16_t, 480>;

VusbStatus VirtualMicrophoneDeviceCreate(VusbDevice &device, bool persistent);
VusbStatus VirtualMicrophoneDeviceOpenByPortNumber(VusbDevice &device, uint32_t port);

// NothingPending while the computer is not asking for sound.
VusbStatus VirtualMicrophoneDeviceSubmitFrame(VusbDevice &device, const MicrophoneFrame &frame);
