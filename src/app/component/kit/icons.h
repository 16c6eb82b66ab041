// The icons, as text for the Icon fonts and Font::Menu18. The code points are those of the Material Icons font.
#pragma once

// clang-format off
#define UI_ICONS(ICON) \
    ICON(ICON_COMPUTERS, "\uE30C") \
    ICON(ICON_SETTINGS, "\uE8B8") \
    ICON(ICON_FRIENDS, "\uE7FB") \
    ICON(ICON_HELP, "\uE887") \
    ICON(ICON_LOG_OUT, "\uE9BA") \
    ICON(ICON_CLOSE, "\uE5CD") \
    ICON(ICON_TERMS, "\uE873") \
    ICON(ICON_PRIVACY, "\uF0DC") \
    ICON(ICON_SUCCESS, "\uE86C") \
    ICON(ICON_INFORMATION, "\uE88E") \
    ICON(ICON_WARNING, "\uE002") \
    ICON(ICON_ERROR, "\uE000") \
    ICON(ICON_GUESTS, "\uE7FD") \
    ICON(ICON_ADD_FRIEND, "\uE7FE") \
    ICON(ICON_FRIEND_REQUESTS, "\uE7F0") \
    ICON(ICON_IS_FRIEND, "\uE174") \
    ICON(ICON_PENDING, "\uE8B5") \
    ICON(ICON_ACCEPT, "\uE5CA") \
    ICON(ICON_LOCKED, "\uE897") \
    ICON(ICON_UNLOCKED, "\uE898") \
    ICON(ICON_KEYBOARD, "\uE312") \
    ICON(ICON_MOUSE, "\uE323") \
    ICON(ICON_GAMEPAD, "\uEA28") \
    ICON(ICON_OVERLAY_BUTTON, "\uE9B0") \
    ICON(ICON_HIDE, "\uE8F5") \
    ICON(ICON_CHAT, "\uE0B7") \
    ICON(ICON_WINDOW_MODE, "\uE5D0") \
    ICON(ICON_SOUND_ON, "\uE050") \
    ICON(ICON_SOUND_OFF, "\uE04F") \
    ICON(ICON_CODEC, "\uE02C") \
    ICON(ICON_DECODER, "\uE322") \
    ICON(ICON_FULL_COLOR, "\uE40A") \
    ICON(ICON_ADD_SCREEN, "\uE05C") \
    ICON(ICON_SWITCH_DISPLAY, "\uEF5B") \
    ICON(ICON_RESOLUTION, "\uE85B") \
    ICON(ICON_NETWORK, "\uE640") \
    ICON(ICON_CONSTANT_FPS, "\uE9E4") \
    ICON(ICON_CTRL_ALT_DEL, "\uE0DA") \
    ICON(ICON_PRIVACY_MODE, "\uE9E0") \
    ICON(ICON_SOFTWARE_ENCODING, "\uE30D")
// clang-format on

#define UI_ICON_CONSTANT(name, text) constexpr const char *name = text;
UI_ICONS(UI_ICON_CONSTANT)
#undef UI_ICON_CONSTANT

// The glyphs that are loaded from the font.
#define UI_ICON_TEXT(name, text) text
constexpr const char *ALL_ICONS = UI_ICONS(UI_ICON_TEXT);
#undef UI_ICON_TEXT
