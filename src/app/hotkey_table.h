// The application's hotkeys, and their file hotkey.json.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// Indexes of the table, and the ids that the platform reports in hotkey events.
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
    const char *name = ""; // Its member in the file.
    int32_t key = 0;       // A USB HID keyboard usage; 0 for none.
    int32_t modifiers = 0; // KeyModifier bits.
    bool global = false;   // Works in every application.

    bool operator==(const HotkeyEntry &) const = default;
};

using HotkeyTable = std::array<HotkeyEntry, HOTKEY_COUNT>;

extern const HotkeyTable DEFAULT_HOTKEYS;

// An entry that the file lacks, or has only in part, is the default one. A missing or unreadable file is written anew.
HotkeyTable hotkey_load(const std::string &folder);

// A failure is not reported: the table still holds until the application ends.
void hotkey_save(const std::string &folder, const HotkeyTable &table);
