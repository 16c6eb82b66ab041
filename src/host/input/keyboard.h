// Turns one guest's key messages into keystrokes on the host, and remembers them so that all can be taken back.
#pragma once

#include "transport/stream_input.h"

#include <array>
#include <cstdint>
#include <optional>

constexpr size_t KEY_CODE_COUNT = 300;

// How Windows is told of a key: by virtual key, or by scan code when that is 0.
struct KeyStroke {
    uint16_t virtual_key = 0;
    uint16_t scan_code = 0;
    bool extended = false;

    bool operator==(const KeyStroke &) const = default;
};

// Num Lock or Caps Lock.
struct LockKeyState {
    bool initial = false; // The host's, before the guest's first key.
    bool sent = false;    // The guest's, as last reported.
};

struct GuestKeyboard {
    // What each held key went down as. Modifiers change the stroke of some keys, so it cannot be worked out again.
    std::array<std::optional<KeyStroke>, KEY_CODE_COUNT> keys_down;
    std::optional<std::array<LockKeyState, 2>> locks; // Nothing until the guest has typed.
};

void inject_key(GuestKeyboard &keyboard, const KeyInput &key);
void inject_release_keys(GuestKeyboard &keyboard);

// Puts Num Lock and Caps Lock back as the guest found them.
void inject_restore_locks(GuestKeyboard &keyboard);
