// What ActivateAudioInterfaceAsync takes to capture the sound of processes (Windows 10 build 20348 and later).
#pragma once

#include <cstdint>

constexpr const wchar_t *VIRTUAL_AUDIO_DEVICE_PROCESS_LOOPBACK = L"VAD\\Process_Loopback";

enum AUDIOCLIENT_ACTIVATION_TYPE : uint32_t {
    AUDIOCLIENT_ACTIVATION_TYPE_PROCESS_LOOPBACK = 1,
};

enum PROCESS_LOOPBACK_MODE : uint32_t {
    PROCESS_LOOPBACK_MODE_EXCLUDE_TARGET_PROCESS_TREE = 1,
};

// Passed as the blob of a PROPVARIANT.
struct AUDIOCLIENT_ACTIVATION_PARAMS {
    AUDIOCLIENT_ACTIVATION_TYPE type;
    uint32_t process_id;
    PROCESS_LOOPBACK_MODE mode;
};
static_assert(sizeof(AUDIOCLIENT_ACTIVATION_PARAMS) == 12);
