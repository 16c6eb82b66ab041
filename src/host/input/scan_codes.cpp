#include "host/input/scan_codes.h"

namespace {

// Usages `first` to `last` have consecutive scan codes from `scan_code` on.
struct ScanCodeRun {
    uint16_t first;
    uint16_t last;
    uint16_t scan_code;
};

constexpr ScanCodeRun SCAN_CODES[] = {
    {4, 4, 0x1E},       // A
    {5, 5, 0x30},       // B
    {6, 6, 0x2E},       // C
    {7, 7, 0x20},       // D
    {8, 8, 0x12},       // E
    {9, 11, 0x21},      // F G H
    {12, 12, 0x17},     // I
    {13, 15, 0x24},     // J K L
    {16, 16, 0x32},     // M
    {17, 17, 0x31},     // N
    {18, 19, 0x18},     // O P
    {20, 20, 0x10},     // Q
    {21, 21, 0x13},     // R
    {22, 22, 0x1F},     // S
    {23, 23, 0x14},     // T
    {24, 24, 0x16},     // U
    {25, 25, 0x2F},     // V
    {26, 26, 0x11},     // W
    {27, 27, 0x2D},     // X
    {28, 28, 0x15},     // Y
    {29, 29, 0x2C},     // Z
    {30, 39, 0x02},     // 1 to 9, 0
    {40, 40, 0x1C},     // Enter
    {41, 41, 0x01},     // Escape
    {42, 43, 0x0E},     // Backspace, Tab
    {44, 44, 0x39},     // Space
    {45, 46, 0x0C},     // - =
    {47, 48, 0x1A},     // [ ]
    {49, 49, 0x2B},     // Backslash
    {51, 53, 0x27},     // ; ' `
    {54, 56, 0x33},     // , . /
    {57, 67, 0x3A},     // Caps Lock, F1 to F10
    {68, 69, 0x57},     // F11, F12
    {70, 70, 0xE037},   // Print Screen
    {71, 71, 0x46},     // Scroll Lock
    {72, 72, 0x1D45},   // Pause
    {73, 73, 0xE052},   // Insert
    {74, 74, 0xE047},   // Home
    {75, 75, 0xE049},   // Page Up
    {76, 76, 0xE053},   // Delete
    {77, 77, 0xE04F},   // End
    {78, 78, 0xE051},   // Page Down
    {79, 79, 0xE04D},   // Right
    {80, 80, 0xE04B},   // Left
    {81, 81, 0xE050},   // Down
    {82, 82, 0xE048},   // Up
    {83, 83, 0x45},     // Num Lock
    {84, 84, 0xE035},   // Keypad /
    {85, 85, 0x37},     // Keypad *
    {86, 86, 0x4A},     // Keypad -
    {87, 87, 0x4E},     // Keypad +
    {88, 88, 0xE01C},   // Keypad Enter
    {89, 91, 0x4F},     // Keypad 1 to 3
    {92, 94, 0x4B},     // Keypad 4 to 6
    {95, 97, 0x47},     // Keypad 7 to 9
    {98, 99, 0x52},     // Keypad 0 and .
    {100, 100, 0x56},   // The extra key of ISO keyboards
    {101, 101, 0xE05D}, // Application
    {104, 110, 0x64},   // F13 to F19
    {118, 118, 0xE05D}, // Menu
    {127, 127, 0xE020}, // Mute
    {128, 128, 0xE030}, // Volume up
    {129, 129, 0xE02E}, // Volume down
    {133, 133, 0x7E},   // Keypad ,
    {135, 135, 0x73},   // Ro
    {136, 136, 0x70},   // Kana
    {137, 137, 0x7D},   // Yen
    {138, 138, 0x79},   // Henkan
    {139, 139, 0x7B},   // Muhenkan
    {224, 224, 0x1D},   // Left Ctrl
    {225, 225, 0x2A},   // Left Shift
    {226, 226, 0x38},   // Left Alt
    {227, 227, 0xE05B}, // Left Windows
    {228, 228, 0xE01D}, // Right Ctrl
    {229, 229, 0x36},   // Right Shift
    {230, 230, 0xE038}, // Right Alt
    {231, 231, 0xE05C}, // Right Windows
    {258, 258, 0xE019}, // Next track
    {259, 259, 0xE010}, // Previous track
    {260, 260, 0xE024}, // Stop
    {261, 261, 0xE022}, // Play
    {262, 262, 0xE020}, // Mute
    {263, 263, 0xE06D}, // Media select
};

} // namespace

uint16_t scan_code_for_usage(uint32_t usage)
{
    for (const ScanCodeRun &run : SCAN_CODES)
        if (usage >= run.first && usage <= run.last)
            return static_cast<uint16_t>(run.scan_code + (usage - run.first));
    return 0;
}
