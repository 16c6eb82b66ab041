#include "host/input/keyboard.h"

#include "host/input/scan_codes.h"

#include <windows.h>

namespace {

constexpr uint32_t USAGE_PRINT_SCREEN = 70;
constexpr uint32_t USAGE_PAUSE = 72;
constexpr uint32_t USAGE_ISO_BACKSLASH = 100;
constexpr uint32_t USAGE_RO = 135;
constexpr uint32_t USAGE_LEFT_SHIFT = 225;
constexpr uint32_t USAGE_RIGHT_SHIFT = 229;

constexpr KeyStroke STROKE_SYSRQ{.scan_code = 0x54};
constexpr KeyStroke STROKE_BREAK{.scan_code = 0x46, .extended = true};

struct LockKey {
    int virtual_key;
    KeyStroke stroke;
    uint32_t modifier;
};

constexpr std::array<LockKey, 2> LOCK_KEYS{{
    {VK_NUMLOCK, {.scan_code = 0x45}, KEY_MOD_NUM_LOCK},
    {VK_CAPITAL, {.scan_code = 0x3A}, KEY_MOD_CAPS_LOCK},
}};

void send_stroke(const KeyStroke &stroke, bool pressed)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = stroke.virtual_key;
    input.ki.wScan = stroke.scan_code;
    input.ki.dwFlags = (stroke.virtual_key ? 0 : KEYEVENTF_SCANCODE) | (stroke.extended ? KEYEVENTF_EXTENDEDKEY : 0) |
                       (pressed ? 0 : KEYEVENTF_KEYUP);
    input.ki.dwExtraInfo = static_cast<ULONG_PTR>(GetMessageExtraInfo());
    SendInput(1, &input, sizeof input);
}

void inject_key_tap(const KeyStroke &stroke)
{
    send_stroke(stroke, true);
    send_stroke(stroke, false);
}

bool is_on(const LockKey &lock)
{
    return GetKeyState(lock.virtual_key) & 1;
}

bool layout_is_japanese()
{
    return PRIMARYLANGID(LOWORD(GetKeyboardLayout(0))) == LANG_JAPANESE;
}

std::optional<KeyStroke> stroke_for(const KeyInput &key)
{
    if (key.code == USAGE_PRINT_SCREEN && key.modifiers & (KEY_MOD_LEFT_ALT | KEY_MOD_RIGHT_ALT))
        return STROKE_SYSRQ;
    if (key.code == USAGE_PAUSE)
        return key.modifiers & (KEY_MOD_LEFT_CTRL | KEY_MOD_RIGHT_CTRL) ? STROKE_BREAK
                                                                        : KeyStroke{.virtual_key = VK_PAUSE};
    if (key.code == USAGE_RIGHT_SHIFT)
        return KeyStroke{.virtual_key = VK_RSHIFT};

    uint16_t code = scan_code_for_usage(key.code == USAGE_ISO_BACKSLASH && layout_is_japanese() ? USAGE_RO : key.code);
    if (!code)
        return std::nullopt;
    return KeyStroke{.scan_code = LOBYTE(code), .extended = (code & 0xFF00) == SCAN_CODE_EXTENDED};
}

// Follows a change of the guest's lock state that the key about to be sent does not make by itself.
void follow_locks(GuestKeyboard &keyboard, const KeyStroke &stroke, uint32_t modifiers)
{
    if (!keyboard.locks) {
        keyboard.locks.emplace();
        for (size_t i = 0; i < LOCK_KEYS.size(); i++)
            (*keyboard.locks)[i].initial = (*keyboard.locks)[i].sent = is_on(LOCK_KEYS[i]);
    }

    for (size_t i = 0; i < LOCK_KEYS.size(); i++) {
        const LockKey &lock = LOCK_KEYS[i];
        bool &sent = (*keyboard.locks)[i].sent;
        bool wanted = modifiers & lock.modifier;
        if (wanted != sent && stroke != lock.stroke && wanted != is_on(lock))
            inject_key_tap(lock.stroke);
        sent = wanted;
    }
}

// With both Shift keys down, the guest's Windows reports only the release of the second.
void release_other_shift(const KeyInput &released)
{
    auto release_if_stuck = [&](uint16_t virtual_key, uint32_t modifier) {
        if (!(released.modifiers & modifier) && GetAsyncKeyState(virtual_key) < 0)
            send_stroke({.virtual_key = virtual_key}, false);
    };

    if (released.code == USAGE_RIGHT_SHIFT)
        release_if_stuck(VK_LSHIFT, KEY_MOD_LEFT_SHIFT);
    else if (released.code == USAGE_LEFT_SHIFT)
        release_if_stuck(VK_RSHIFT, KEY_MOD_RIGHT_SHIFT);
}

} // namespace

void inject_key(GuestKeyboard &keyboard, const KeyInput &key)
{
    std::optional<KeyStroke> stroke = key.code < KEY_CODE_COUNT ? stroke_for(key) : std::nullopt;
    if (!stroke)
        return;

    // SysRq is reported without ever going down.
    std::optional<KeyStroke> &held = keyboard.keys_down[key.code];
    if (!key.pressed && !held && stroke != STROKE_SYSRQ)
        return;

    KeyStroke sent = held.value_or(*stroke);
    follow_locks(keyboard, sent, key.modifiers);
    send_stroke(sent, key.pressed);
    held = key.pressed ? std::optional{sent} : std::nullopt;

    if (!key.pressed)
        release_other_shift(key);
}

void inject_release_keys(GuestKeyboard &keyboard)
{
    for (uint32_t code = 0; code < KEY_CODE_COUNT; code++)
        if (keyboard.keys_down[code])
            inject_key(keyboard, {.code = code, .modifiers = 0, .pressed = false});
}

void inject_restore_locks(GuestKeyboard &keyboard)
{
    for (size_t i = 0; keyboard.locks && i < LOCK_KEYS.size(); i++)
        if (is_on(LOCK_KEYS[i]) != (*keyboard.locks)[i].initial)
            inject_key_tap(LOCK_KEYS[i].stroke);
    keyboard.locks.reset();
}
