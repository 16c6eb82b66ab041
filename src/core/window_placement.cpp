#include "core/window_placement.h"

#include "tesqua/file.h"
#include "tesqua/json.h"
#include "tesqua/thread.h"

#include <string>

namespace {

constexpr const char *PLACEMENT_FILE = "window.json";

// Every window's thread changes its own member of the one file.
StaticLock file_lock;

} // namespace

TSQ_Frame config_window_load(const char *folder, uint32_t window)
{
    std::lock_guard guard{file_lock};
    const Json file{TSQ_JSONReadFile(join_path(folder, PLACEMENT_FILE).c_str())};
    const TSQ_JSON *entry = TSQ_JSONObjectGetItem(file, std::to_string(window).c_str());

    TSQ_Frame frame{};
    frame.state = json_uint(entry, "type").value_or(0);
    json_copy_string(entry, "screen", frame.screen);
    frame.x = json_int(entry, "x").value_or(0);
    frame.y = json_int(entry, "y").value_or(0);
    frame.width = json_uint(entry, "w").value_or(0);
    frame.height = json_uint(entry, "h").value_or(0);
    return frame;
}

bool config_window_save(const char *folder, uint32_t window, const TSQ_Frame &frame)
{
    const std::string path = join_path(folder, PLACEMENT_FILE);
    std::lock_guard guard{file_lock};
    Json file{TSQ_JSONReadFile(path.c_str())};
    if (!file || TSQ_JSONGetType(file) != TSQ_JSONType::Object)
        file.reset(TSQ_JSONObjectCreate());

    TSQ_JSON *entry = json_set_object(file, std::to_string(window).c_str());
    json_set_int(entry, "type", static_cast<int32_t>(frame.state));
    json_set_string(entry, "screen", frame.screen);
    json_set_int(entry, "x", frame.x);
    json_set_int(entry, "y", frame.y);
    json_set_int(entry, "w", static_cast<int32_t>(frame.width));
    json_set_int(entry, "h", static_cast<int32_t>(frame.height));
    return TSQ_JSONWriteFile(path.c_str(), file);
}
