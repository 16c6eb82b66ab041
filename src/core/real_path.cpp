#include "core/real_path.h"

#include "core/reparse.h"
#include "tesqua/text.h"
#include "tesqua/win32.h"

#include <winioctl.h>
#include <shlwapi.h>

#include <vector>

namespace {

std::string full_path(const std::string &path)
{
    wchar_t full[1280];
    return _wfullpath(full, widen(path).c_str(), std::size(full)) ? narrow(full) : path;
}

std::optional<ReparseLink> read_link(const std::string &path)
{
    const UniqueFile file{CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr)};
    BY_HANDLE_FILE_INFORMATION information;
    if (!file || !GetFileInformationByHandle(file, &information) ||
        !(information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return std::nullopt;

    std::vector<uint8_t> data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD size = 0;
    if (!DeviceIoControl(file, FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(), static_cast<DWORD>(data.size()), &size,
                         nullptr))
        return std::nullopt;
    return parse_reparse_link(Bytes{data}.first(size));
}

} // namespace

bool is_network_path(const char *path)
{
    return PathIsNetworkPathW(widen(path).c_str());
}

std::string reparse_target_join(const std::string &link, bool relative, const std::string &name)
{
    return relative ? full_path(link.substr(0, link.find_last_of(PATH_SEPARATORS)) + '\\' + name) : name;
}

std::optional<std::string> read_reparse_target(const char *path)
{
    // A bare drive would open that drive's current folder, not its root.
    const std::string trimmed = without_trailing_separators(path);
    if (trimmed.ends_with(':') || is_network_path(path))
        return std::nullopt;
    const std::optional<ReparseLink> link = read_link(trimmed);
    return link ? std::optional{reparse_target_join(trimmed, link->relative, narrow(link->name))} : std::nullopt;
}

std::string resolve_real_path(const char *path)
{
    const std::string full = without_trailing_separators(full_path(path));
    return follow_links(full, [](const std::string &prefix) { return read_reparse_target(prefix.c_str()); })
        .value_or(full);
}
