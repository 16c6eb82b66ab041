// Open handles that keep a file or folder from being changed, renamed or swapped for a link between its check and its
// use. Needs neither the settings nor the log.
#pragma once

#include "tesqua/win32.h"

#include <atomic>
#include <optional>
#include <vector>

enum class LockLinks {
    Follow,
    Refuse,
};

enum class LockSharing {
    Read,
    ReadWrite,
};

// Empty on failure.
UniqueFile lock_path(const char *path, LockLinks links, LockSharing sharing);

// Locks a full path and every folder above it but the drive's root, refusing links. A network path succeeds with no
// locks.
std::optional<std::vector<UniqueFile>> lock_path_ancestors(const char *path);

// Waits up to ten seconds, or until `stop` (may be null) is set, for nobody to have the file open.
bool lock_file_exclusive(const char *path, const std::atomic<bool> *stop);
