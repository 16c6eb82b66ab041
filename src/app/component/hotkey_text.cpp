#include "app/component/hotkey_text.h"

#include "session/input.h"
#include "tesqua/app.h"

namespace {

constexpr uint32_t PLATFORM_KEY_LIMIT = 0x200;

// The wire has a second code for the mute key, which no key event produces.
constexpr int32_t MEDIA_MUTE = 262;

} // namespace

TSQ_Key hotkey_platform_key(const HotkeyEntry &entry)
{
    if (entry.key == MEDIA_MUTE)
        return TSQ_KEY_MUTE;
    for (uint32_t key = 0; key < PLATFORM_KEY_LIMIT; key++)
        if (input_key_to_message(key) == static_cast<uint32_t>(entry.key))
            return static_cast<TSQ_Key>(key);
    return TSQ_KEY_NONE;
}

TSQ_Mod hotkey_platform_mods(const HotkeyEntry &entry)
{
    TSQ_Mod mods = 0;
    for (TSQ_Mod mod = TSQ_MOD_LSHIFT; mod <= TSQ_MOD_NUM; mod <<= 1)
        if (input_mods_to_message(mod) & static_cast<uint32_t>(entry.mod))
            mods |= mod;
    return mods;
}

std::string hotkey_text_format(const HotkeyEntry &entry)
{
    char text[64];
    TSQ_HotkeyToString(hotkey_platform_mods(entry), hotkey_platform_key(entry), text, sizeof text);
    return text;
}
