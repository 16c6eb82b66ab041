// The user's hotkeys, and hotkey.json, which keeps them.
#pragma once

#include <array>
#include <cstdint>

// Indexes of the table, and the ids of the platform's hotkey events.
enum HotkeyId : uint32_t {
    HOTKEY_NONE,
    HOTKEY_DISCONNECT,
    HOTKEY_WINDOW_MODE,
    HOTKEY_MENU,
    HOTKEY_CHAT,
    HOTKEY_IMMERSIVE,
    HOTKEY_IGNORE,
    HOTKEY_ACCEPT_ALL,
    HOTKEY_KICK_ALL,
    HOTKEY_DETACH,
    HOTKEY_DISPLAY,
    HOTKEY_SAS,
    HOTKEY_SCREEN,
    HOTKEY_PEN,
    HOTKEY_COUNT,
};

struct HotkeyEntry {
    const char *name = ""; // Its member in hotkey.json.
    int32_t key = 0;       // A USB HID keyboard usage; 0 for none.
    int32_t mod = 0;       // Modifier bits, as key messages carry them.
    bool global = false;   // Works whichever program has the focus.

    bool operator==(const HotkeyEntry &) const = default;
};

using HotkeyTable = std::array<HotkeyEntry, HOTKEY_COUNT>;

extern const HotkeyTable default_hotkeys;

// An entry that the file does not give whole keeps its default. A missing or unreadable file is written anew.
HotkeyTable hotkey_load(const char *folder);
void hotkey_save(const char *folder, const HotkeyTable &table);
