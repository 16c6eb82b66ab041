// Hotkeys are stored in the key codes of the wire; the platform registers and names them in its own.
#pragma once

#include "core/hotkeys.h"
#include "tesqua/keys.h"

#include <string>

// TSQ_KEY_NONE for a key that the platform does not have.
TSQ_Key hotkey_platform_key(const HotkeyEntry &entry);
TSQ_Mod hotkey_platform_mods(const HotkeyEntry &entry);

// Such as "Ctrl+Shift+M".
std::string hotkey_text_format(const HotkeyEntry &entry);
