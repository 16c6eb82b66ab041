#include "host/app_filter.h"

#include "tesqua/text.h"
#include "tesqua/win32.h"

namespace {

// Empty when the process cannot be asked.
std::string executable_of(HWND window)
{
    DWORD process_id = 0;
    GetWindowThreadProcessId(window, &process_id);
    UniqueHandle process{process_id ? OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, process_id) : nullptr};

    wchar_t path[1280];
    DWORD length = std::size(path);
    if (!process || !QueryFullProcessImageNameW(process, 0, path, &length))
        return {};
    return narrow({path, length});
}

} // namespace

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
        std::string path = executable_of(window);
        entry->second = !path.empty() && TSQ_JSONObjectGetItem(filter.approved, path.c_str());
    }
    return entry->second;
}
