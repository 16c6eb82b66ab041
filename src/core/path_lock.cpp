#include "core/path_lock.h"

#include "core/real_path.h"
#include "core/reparse.h"
#include "tesqua/text.h"
#include "tesqua/time.h"

namespace {

constexpr int EXCLUSIVE_TRIES = 50;
constexpr uint32_t EXCLUSIVE_PAUSE_MS = 200;

// Other reparse points, such as those of deduplicated and cloud files, lead nowhere else.
bool is_no_link(HANDLE file)
{
    FILE_ATTRIBUTE_TAG_INFO information;
    if (!GetFileInformationByHandleEx(file, FileAttributeTagInfo, &information, sizeof information))
        return false;
    return !(information.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
           (information.ReparseTag != REPARSE_TAG_MOUNT_POINT && information.ReparseTag != REPARSE_TAG_SYMLINK);
}

bool can_open_exclusively(const char *path)
{
    return UniqueFile{CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                  nullptr)} != nullptr;
}

} // namespace

UniqueFile lock_path(const char *path, LockLinks links, LockSharing sharing)
{
    const DWORD share = FILE_SHARE_READ | (sharing == LockSharing::ReadWrite ? FILE_SHARE_WRITE : 0);
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (links == LockLinks::Refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    UniqueFile file{CreateFileW(widen(without_trailing_separators(path)).c_str(), GENERIC_READ, share, nullptr,
                                OPEN_EXISTING, flags, nullptr)};
    return file && is_no_link(file) ? std::move(file) : UniqueFile{};
}

std::optional<std::vector<UniqueFile>> lock_path_ancestors(const char *path)
{
    std::vector<UniqueFile> locks;
    if (is_network_path(path))
        return locks;

    std::string rest = without_trailing_separators(path);
    for (size_t cut; (cut = rest.find_last_of(PATH_SEPARATORS)) != rest.npos;) {
        const LockSharing sharing = locks.empty() ? LockSharing::Read : LockSharing::ReadWrite;
        if (!locks.emplace_back(lock_path(rest.c_str(), LockLinks::Refuse, sharing)))
            return std::nullopt;
        rest = without_trailing_separators(rest.substr(0, cut));
    }
    return locks.empty() ? std::nullopt : std::optional{std::move(locks)};
}

bool lock_file_exclusive(const char *path, const std::atomic<bool> *stop)
{
    for (int tries = 0; tries < EXCLUSIVE_TRIES && !(stop && *stop); tries++) {
        const bool unused = can_open_exclusively(path);
        // Also after success, for whoever reacts to the file being closed (a virus scanner) to finish.
        TSQ_Sleep(EXCLUSIVE_PAUSE_MS);
        if (unused)
            return true;
    }
    return false;
}
