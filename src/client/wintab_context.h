// An open Wintab context, as its two files share it.
#pragma once

#include "client/wintab.h"
#include "interfaces/wintab.h"
#include "tesqua/win32.h"

struct WintabContext {
    UniqueModule library;
    WintabApi api{};
    HWND window = nullptr;
    HCTX handle = nullptr;
    bool overrides = false;
    LONG z_max = 0;
    LONG pressure_max = 0;

    bool in_proximity = false;
    bool double_click_down = false;
    uint32_t buttons = 0;
    TSQ_Event last_pen{.type = TSQ_EVENT_PEN};
    PACKETEXT last_controls{};
};

// Leaves `value` alone when the driver has no such item, or one that would not fit.
template <typename T>
bool wintab_info(const WintabContext &context, UINT category, UINT index, T &value)
{
    const UINT size = context.api.WTInfoA(category, index, nullptr);
    return size > 0 && size <= sizeof value && context.api.WTInfoA(category, index, &value);
}
