#include "host/app_filter.h"

#include "core/process.h"
#include "core/window_list.h"
#include "tesqua/text.h"
#include "tesqua/win32.h"

#include <algorithm>

namespace {

AppFilter::Answer owner_of(HWND window)
{
    AppFilter::Answer owner;
    DWORD process_id = 0;
    owner.thread_id = GetWindowThreadProcessId(window, &process_id);
    owner.process_id = process_id;
    return owner;
}

bool same_owner(const AppFilter::Answer &a, const AppFilter::Answer &b)
{
    return a.process_id == b.process_id && a.thread_id == b.thread_id;
}

void make_room(AppFilter &filter)
{
    if (filter.cache.size() < APP_FILTER_CACHE_MAX)
        return;
    std::erase_if(filter.cache, [](const auto &entry) { return !same_owner(owner_of(entry.first), entry.second); });
    if (filter.cache.size() >= APP_FILTER_CACHE_MAX)
        filter.cache.clear();
}

} // namespace

void app_filter_set(AppFilter &filter, const char *json)
{
    std::lock_guard lock{filter.lock};
    filter.approved = json_parse(json ? json : ""); // Nothing, as text that does not parse, approves nothing.
    filter.cache.clear();
}

bool host_fg_allowed(AppFilter &filter, HWND window)
{
    AppFilter::Answer answer = window ? owner_of(window) : AppFilter::Answer{};
    if (!answer.thread_id)
        return false;

    std::lock_guard lock{filter.lock};
    if (auto cached = filter.cache.find(window); cached != filter.cache.end()) {
        if (same_owner(cached->second, answer))
            return cached->second.approved;
        filter.cache.erase(cached);
    }
    std::optional<std::wstring> path = application_path(answer.process_id);
    answer.approved = path && TSQ_JSONObjectGetItem(filter.approved, narrow(*path).c_str());
    make_room(filter);
    filter.cache.emplace(window, answer);
    return answer.approved;
}
