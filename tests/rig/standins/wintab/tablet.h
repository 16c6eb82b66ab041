#pragma once

#include "interfaces/wintab.h"

#include <bitset>

struct RigWintab {
    // The serial numbers of the two packets.
    static constexpr UINT PEN = 1;
    static constexpr UINT CONTROLS = 2;

    bool working = true;
    LONG z_max = 1000;
    LONG pressure_max = 2048;
    BYTE buttons = 255; // More than the map has room for.
    BYTE actions[WINTAB_BUTTONS] = {SBN_LCLICK, SBN_RCLICK, SBN_LDBLCLICK};
    PACKET pen{};
    PACKETEXT controls{};

    HWND window = nullptr;      // Of the open context.
    std::bitset<12> overridden; // One for each function of each control.
};
