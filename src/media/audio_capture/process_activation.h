// Asks Windows for an audio client that hears every process but one and its descendants.
#pragma once

#include "tesqua/win32.h"

#include <audioclient.h>

#include <cstdint>

// `mmdevapi` is the loaded "Mmdevapi.dll". Waits up to a second; E_PENDING when the system takes longer.
HRESULT audio_capture_init(HMODULE mmdevapi, uint32_t excluded_process, ComPtr<IAudioClient> &client);
