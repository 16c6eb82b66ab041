// Where a stand-in reaches the sound devices' objects, to hook their methods.
#pragma once

#include "tesqua/win32.h"

#include <windows.h>
#include <audioclient.h>
#include <mmdeviceapi.h>

// Calls `hook` once, with the first device enumerator that the program makes, before the program has it. Called from
// DllMain, once for each stand-in.
void on_first_device_enumerator(void (*hook)(IMMDeviceEnumerator *enumerator));

// A capture client of the default device that `flow` names, the speakers' loopback for eRender, made only for the
// method tables that the program's own clients share with it. Puts the device in `device`, for its table too. Ends the
// process when there is none.
ComPtr<IAudioCaptureClient> make_capture_client(IMMDeviceEnumerator *enumerator, EDataFlow flow,
                                                ComPtr<IMMDevice> &device);
