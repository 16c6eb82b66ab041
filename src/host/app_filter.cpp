#include "host/app_filter.h"

#include "core/process.h"
#include "core/window_list.h"
#include "tesqua/text.h"
#include "tesqua/win32.h"

void app_filter_set(AppFilter &filter, const char *json)
{
    std::lock_guard lock{filter.lock};
    filter.approved = json_parse(json);
    filter.cache.clear();
}

bool host_fg_allowed(AppFilter &filter, HWND window)
{
    if (!window)
        return false;

    std::lock_guard lock{filter.lock};
    auto [entry, is_new] = filter.cache.try_emplace(window);
    if (is_new) {
        DWORD process_id = 0;
        GetWindowThreadProcessId(window, &process_id);
        std::optional<std::wstring> path = application_path(process_id);
        entry->second = path && TSQ_JSONObjectGetItem(filter.approved, narrow(*path).c_str());
    }
    return entry->second;
}
