// Whether a window belongs to one of the applications that the host's owner approved. Any thread.
#pragma once

#include "tesqua/json.h"
#include "tesqua/thread.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>

struct HWND__;

// The most answers held. A new one that finds no room drops the answers for windows that are gone, or all of them
// when every one of those windows still lives.
constexpr size_t APP_FILTER_CACHE_MAX = 1000;

struct AppFilter {
    // Windows gives a destroyed window's handle to a later one, so an answer holds only while the handle has the
    // owner that it had when it was asked about.
    struct Answer {
        uint32_t process_id = 0;
        uint32_t thread_id = 0;
        bool approved = false;
    };

    Mutex lock;
    Json approved; // One member for each executable's full path.
    std::unordered_map<HWND__ *, Answer> cache;
};

// Forgets every cached answer. A text that is not a JSON object approves nothing.
void app_filter_set(AppFilter &filter, const char *json);

// False too when it cannot be told. A window's process is looked at once while the window lives.
bool host_fg_allowed(AppFilter &filter, HWND__ *window);
