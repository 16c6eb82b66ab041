// Where a stand-in reaches the sound devices' objects, to hook their methods.
#pragma once

#include <windows.h>
#include <mmdeviceapi.h>

// Calls `hook` once, with the first device enumerator that the program makes, before the program has it. Called from
// DllMain, once for each stand-in.
void on_first_device_enumerator(void (*hook)(IMMDeviceEnumerator *enumerator));
