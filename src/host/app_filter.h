// Whether a window belongs to one of the applications that the host's owner approved. Any thread.
#pragma once

#include "tesqua/json.h"
#include "tesqua/thread.h"

#include <unordered_map>

struct HWND__;

struct AppFilter {
    Mutex lock;
    Json approved; // One member for each executable's full path.
    std::unordered_map<HWND__ *, bool> cache;
};

// Forgets every cached answer. A text that is not a JSON object approves nothing.
void app_filter_set(AppFilter &filter, const char *json);

// False too when it cannot be told. A window's process is looked at once.
bool host_fg_allowed(AppFilter &filter, HWND__ *window);
