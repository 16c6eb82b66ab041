#include "core/window_list.h"

#include "core/data_folder.h"
#include "core/process.h"
#include "tesqua/file.h"
#include "tesqua/text.h"
#include "tesqua/win32.h"

#include <dwmapi.h>

#include <algorithm>
#include <optional>

namespace {

constexpr size_t TITLE_SIZE = 1024;
constexpr size_t PATH_SIZE = 1280;
constexpr int MAX_COPIES_ASIDE = 100;

// Ourselves, and shells and launchers, through which a guest could start anything.
constexpr const char *NEVER_OFFERED[] = {
    "morvek.exe",
    "morvekd.exe",
    "explorer.exe",
    "sublime_text.exe",
    "devenv.exe",
    "Steam.exe",
    "SCM.exe",
    "ApplicationFrameHost.exe",
    "EpicGamesLauncher.exe",
};

using Entries = std::vector<ApplicationEntry>;

bool is_shown(HWND window)
{
    DWORD cloaked = 0;
    DwmGetWindowAttribute(window, DWMWA_CLOAKED, &cloaked, sizeof cloaked);
    return (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) && !cloaked;
}

// Empty when the executable states none.
std::string product_name(const std::wstring &path)
{
    std::vector<uint8_t> resource(GetFileVersionInfoSizeW(path.c_str(), nullptr));
    if (resource.empty() || !GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(resource.size()), resource.data()))
        return {};

    void *value = nullptr;
    UINT size = 0;
    WORD translation[2] = {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), 1252};
    if (VerQueryValueW(resource.data(), L"\\VarFileInfo\\Translation", &value, &size) && size >= sizeof translation)
        memcpy(translation, value, sizeof translation);

    const std::string key = format_text("\\StringFileInfo\\%04x%04x\\ProductName", translation[0], translation[1]);
    if (!VerQueryValueW(resource.data(), widen(key).c_str(), &value, &size))
        return {};
    const auto *name = static_cast<const wchar_t *>(value);
    return narrow({name, wcsnlen(name, size)});
}

bool can_offer(const std::string &path, const Entries &entries)
{
    return std::ranges::none_of(NEVER_OFFERED, [&](const char *name) { return path.find(name) != path.npos; }) &&
           std::ranges::count(entries, path, &ApplicationEntry::path) == 0;
}

void add_application_of(HWND window, Entries &entries)
{
    wchar_t title[TITLE_SIZE];
    if (!is_shown(window) || GetWindowTextW(window, title, std::size(title)) == 0)
        return;
    DWORD process_id = 0;
    GetWindowThreadProcessId(window, &process_id);
    const std::optional<std::wstring> path = application_path(process_id);
    if (!path || !can_offer(narrow(*path), entries))
        return;

    // Everything that comes with Windows has the same product name.
    const std::string product = product_name(*path);
    const bool telling = !product.empty() && product.find("Microsoft") == product.npos;
    entries.push_back({false, process_id, telling ? product : narrow(title), narrow(*path)});
}

BOOL CALLBACK visit_window(HWND window, LPARAM parameter)
{
    auto &entries = *reinterpret_cast<Entries *>(parameter);
    if (entries.size() >= WINDOW_LIST_MAX)
        return FALSE;
    add_application_of(window, entries);
    return TRUE;
}

Json read_object(const std::string &path)
{
    Json json{TSQ_JSONReadFile(path.c_str())};
    return json && TSQ_JSONGetType(json) == TSQ_JSONType::Object ? std::move(json) : Json{};
}

// Each copy may be all that is left of what the user had approved, so none is replaced by another.
bool keep_aside(const std::string &path)
{
    const std::optional<std::string> text = read_file(path.c_str());
    for (int n = 1; n <= MAX_COPIES_ASIDE; n++) {
        const std::string copy = n == 1 ? path + ".bak" : format_text("%s.%d.bak", path.c_str(), n);
        if (!TSQ_FileExists(copy.c_str()))
            return TSQ_CopyFile(path.c_str(), copy.c_str());
        if (text && read_file(copy.c_str()) == text)
            return true;
    }
    return false;
}

} // namespace

Json whitelist_load(const char *folder)
{
    Json list = read_object(join_path(folder, WHITELIST_FILE));
    return list ? std::move(list) : Json{TSQ_JSONObjectCreate()};
}

bool whitelist_store(const char *folder, const ApplicationEntry &application)
{
    const std::string path = join_path(folder, WHITELIST_FILE);
    Json list = read_object(path);
    if (!list) {
        if (file_holds_data(path) && !keep_aside(path))
            return false;
        list.reset(TSQ_JSONObjectCreate());
    }

    if (application.approved) {
        TSQ_JSON *member = json_set_object(list, application.path.c_str());
        json_set_string(member, "title", application.title);
        json_set_string(member, "path", application.path);
    } else {
        TSQ_JSONObjectSetItem(list, application.path.c_str(), nullptr);
    }
    return TSQ_JSONWriteFile(path.c_str(), list);
}

std::vector<ApplicationEntry> window_list(const TSQ_JSON *approved)
{
    Entries entries;
    TSQ_HashIter iterator;
    for (const char *key; entries.size() < WINDOW_LIST_MAX && TSQ_JSONObjectGetNextKey(approved, &iterator, &key);) {
        const TSQ_JSON *member = TSQ_JSONObjectGetItem(approved, key);
        char title[TITLE_SIZE];
        char path[PATH_SIZE];
        if (json_copy_string(member, "title", title) && json_copy_string(member, "path", path))
            entries.push_back({true, 0, title, path});
    }
    EnumWindows(visit_window, reinterpret_cast<LPARAM>(&entries));
    return entries;
}
