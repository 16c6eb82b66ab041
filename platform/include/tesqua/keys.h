// Keys by their place on the keyboard, whatever the layout, and the modifier bits that go with them.
#pragma once

#include <cstdint>

// A set-1 scan code, plus TSQ_KEY_EXTENDED for keys sent with the E0 prefix. Events may carry codes that have no
// name here.
enum TSQ_Key : uint32_t {
    TSQ_KEY_NONE = 0x000,
    TSQ_KEY_ESCAPE = 0x001,
    TSQ_KEY_1 = 0x002,
    TSQ_KEY_2 = 0x003,
    TSQ_KEY_3 = 0x004,
    TSQ_KEY_4 = 0x005,
    TSQ_KEY_5 = 0x006,
    TSQ_KEY_6 = 0x007,
    TSQ_KEY_7 = 0x008,
    TSQ_KEY_8 = 0x009,
    TSQ_KEY_9 = 0x00A,
    TSQ_KEY_0 = 0x00B,
    TSQ_KEY_MINUS = 0x00C,
    TSQ_KEY_EQUALS = 0x00D,
    TSQ_KEY_BACKSPACE = 0x00E,
    TSQ_KEY_TAB = 0x00F,
    TSQ_KEY_Q = 0x010,
    TSQ_KEY_W = 0x011,
    TSQ_KEY_E = 0x012,
    TSQ_KEY_R = 0x013,
    TSQ_KEY_T = 0x014,
    TSQ_KEY_Y = 0x015,
    TSQ_KEY_U = 0x016,
    TSQ_KEY_I = 0x017,
    TSQ_KEY_O = 0x018,
    TSQ_KEY_P = 0x019,
    TSQ_KEY_LBRACKET = 0x01A,
    TSQ_KEY_RBRACKET = 0x01B,
    TSQ_KEY_ENTER = 0x01C,
    TSQ_KEY_LCTRL = 0x01D,
    TSQ_KEY_A = 0x01E,
    TSQ_KEY_S = 0x01F,
    TSQ_KEY_D = 0x020,
    TSQ_KEY_F = 0x021,
    TSQ_KEY_G = 0x022,
    TSQ_KEY_H = 0x023,
    TSQ_KEY_J = 0x024,
    TSQ_KEY_K = 0x025,
    TSQ_KEY_L = 0x026,
    TSQ_KEY_SEMICOLON = 0x027,
    TSQ_KEY_QUOTE = 0x028,
    TSQ_KEY_GRAVE = 0x029,
    TSQ_KEY_LSHIFT = 0x02A,
    TSQ_KEY_BACKSLASH = 0x02B,
    TSQ_KEY_Z = 0x02C,
    TSQ_KEY_X = 0x02D,
    TSQ_KEY_C = 0x02E,
    TSQ_KEY_V = 0x02F,
    TSQ_KEY_B = 0x030,
    TSQ_KEY_N = 0x031,
    TSQ_KEY_M = 0x032,
    TSQ_KEY_COMMA = 0x033,
    TSQ_KEY_PERIOD = 0x034,
    TSQ_KEY_SLASH = 0x035,
    TSQ_KEY_RSHIFT = 0x036,
    TSQ_KEY_KP_MULTIPLY = 0x037,
    TSQ_KEY_LALT = 0x038,
    TSQ_KEY_SPACE = 0x039,
    TSQ_KEY_CAPS_LOCK = 0x03A,
    TSQ_KEY_F1 = 0x03B,
    TSQ_KEY_F2 = 0x03C,
    TSQ_KEY_F3 = 0x03D,
    TSQ_KEY_F4 = 0x03E,
    TSQ_KEY_F5 = 0x03F,
    TSQ_KEY_F6 = 0x040,
    TSQ_KEY_F7 = 0x041,
    TSQ_KEY_F8 = 0x042,
    TSQ_KEY_F9 = 0x043,
    TSQ_KEY_F10 = 0x044,
    TSQ_KEY_PAUSE = 0x045,
    TSQ_KEY_SCROLL_LOCK = 0x046,
    TSQ_KEY_KP_7 = 0x047,
    TSQ_KEY_KP_8 = 0x048,
    TSQ_KEY_KP_9 = 0x049,
    TSQ_KEY_KP_MINUS = 0x04A,
    TSQ_KEY_KP_4 = 0x04B,
    TSQ_KEY_KP_5 = 0x04C,
    TSQ_KEY_KP_6 = 0x04D,
    TSQ_KEY_KP_PLUS = 0x04E,
    TSQ_KEY_KP_1 = 0x04F,
    TSQ_KEY_KP_2 = 0x050,
    TSQ_KEY_KP_3 = 0x051,
    TSQ_KEY_KP_0 = 0x052,
    TSQ_KEY_KP_PERIOD = 0x053,
    TSQ_KEY_NON_US_BACKSLASH = 0x056,
    TSQ_KEY_F11 = 0x057,
    TSQ_KEY_F12 = 0x058,
    TSQ_KEY_KP_EQUALS = 0x059,
    TSQ_KEY_F13 = 0x064,
    TSQ_KEY_F14 = 0x065,
    TSQ_KEY_F15 = 0x066,
    TSQ_KEY_F16 = 0x067,
    TSQ_KEY_F17 = 0x068,
    TSQ_KEY_F18 = 0x069,
    TSQ_KEY_F19 = 0x06A,
    TSQ_KEY_F20 = 0x06B,
    TSQ_KEY_F21 = 0x06C,
    TSQ_KEY_F22 = 0x06D,
    TSQ_KEY_F23 = 0x06E,
    TSQ_KEY_KANA = 0x070,
    TSQ_KEY_RO = 0x073,
    TSQ_KEY_F24 = 0x076,
    TSQ_KEY_HENKAN = 0x079,
    TSQ_KEY_MUHENKAN = 0x07B,
    TSQ_KEY_YEN = 0x07D,
    TSQ_KEY_KP_COMMA = 0x07E,
    TSQ_KEY_MEDIA_PREVIOUS = 0x110,
    TSQ_KEY_MEDIA_NEXT = 0x119,
    TSQ_KEY_KP_ENTER = 0x11C,
    TSQ_KEY_RCTRL = 0x11D,
    TSQ_KEY_MUTE = 0x120,
    TSQ_KEY_MEDIA_PLAY = 0x122,
    TSQ_KEY_MEDIA_STOP = 0x124,
    TSQ_KEY_VOLUME_DOWN = 0x12E,
    TSQ_KEY_VOLUME_UP = 0x130,
    TSQ_KEY_KP_DIVIDE = 0x135,
    TSQ_KEY_PRINT_SCREEN = 0x137,
    TSQ_KEY_RALT = 0x138,
    TSQ_KEY_NUM_LOCK = 0x145,
    TSQ_KEY_BREAK = 0x146,
    TSQ_KEY_HOME = 0x147,
    TSQ_KEY_UP = 0x148,
    TSQ_KEY_PAGE_UP = 0x149,
    TSQ_KEY_LEFT = 0x14B,
    TSQ_KEY_RIGHT = 0x14D,
    TSQ_KEY_END = 0x14F,
    TSQ_KEY_DOWN = 0x150,
    TSQ_KEY_PAGE_DOWN = 0x151,
    TSQ_KEY_INSERT = 0x152,
    TSQ_KEY_DELETE = 0x153,
    TSQ_KEY_LWIN = 0x15B,
    TSQ_KEY_RWIN = 0x15C,
    TSQ_KEY_MENU = 0x15D,
    TSQ_KEY_MEDIA_SELECT = 0x16D,
};

constexpr uint32_t TSQ_KEY_EXTENDED = 0x100;

// A set of TSQ_MOD_ bits.
using TSQ_Mod = uint32_t;

constexpr TSQ_Mod TSQ_MOD_LSHIFT = 0x001;
constexpr TSQ_Mod TSQ_MOD_RSHIFT = 0x002;
constexpr TSQ_Mod TSQ_MOD_LCTRL = 0x004;
constexpr TSQ_Mod TSQ_MOD_RCTRL = 0x008;
constexpr TSQ_Mod TSQ_MOD_LALT = 0x010;
constexpr TSQ_Mod TSQ_MOD_RALT = 0x020;
constexpr TSQ_Mod TSQ_MOD_LWIN = 0x040;
constexpr TSQ_Mod TSQ_MOD_RWIN = 0x080;
constexpr TSQ_Mod TSQ_MOD_CAPS = 0x100;
constexpr TSQ_Mod TSQ_MOD_NUM = 0x200;

constexpr TSQ_Mod TSQ_MOD_SHIFT = TSQ_MOD_LSHIFT | TSQ_MOD_RSHIFT;
constexpr TSQ_Mod TSQ_MOD_CTRL = TSQ_MOD_LCTRL | TSQ_MOD_RCTRL;
constexpr TSQ_Mod TSQ_MOD_ALT = TSQ_MOD_LALT | TSQ_MOD_RALT;
constexpr TSQ_Mod TSQ_MOD_WIN = TSQ_MOD_LWIN | TSQ_MOD_RWIN;

// What a key combination is made of. The state of the lock keys is no part of one, and hotkeys never see it.
constexpr TSQ_Mod TSQ_MOD_COMBINATION = TSQ_MOD_SHIFT | TSQ_MOD_CTRL | TSQ_MOD_ALT | TSQ_MOD_WIN;
