// The app's icon in the notification area, with its menu. It belongs to window 0.
#pragma once

#include "tesqua/app.h"
#include "tesqua/time.h"
#include "tesqua/win32.h"

#include <string>
#include <vector>

struct TrayItem {
    std::wstring label;
    uint32_t id;
    bool (*checked)(void *opaque);
};

struct Tray {
    std::string tooltip;
    std::vector<TrayItem> items;
    Unique<HMENU, DestroyMenu> menu; // From one right click to the next.
    UINT taskbar_created = 0;        // The message that a restarted shell broadcasts.
    TSQ_Time last_activation = 0;
    TSQ_Time last_attempt = 0;
    bool wanted = false;
    bool shown = false;
    bool menu_open = false;
};

void app_tray_remove(TSQ_App *app);

// Adds the icon now and then for as long as the shell refuses it, as it does early in a logon.
void app_tray_retry(TSQ_App *app);

// Handles the messages that concern the tray; a choice from its menu fills `event`.
void app_tray_message(TSQ_App *app, UINT message, WPARAM wparam, LPARAM lparam, TSQ_Event &event);
