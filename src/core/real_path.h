// Paths without mount points and symbolic links. Needs neither the settings nor the log.
#pragma once

#include <optional>
#include <string>

// The full path with every link on it replaced by its target, without a trailing separator. A network path, or one
// that leads into a cycle of links, is only made absolute.
std::string resolve_real_path(const char *path);

// The target when `path` itself is a mount point or a symbolic link.
std::optional<std::string> read_reparse_target(const char *path);

// The absolute target of the symbolic link at `link` that stores `name`.
std::string reparse_target_join(const std::string &link, bool relative, const std::string &name);

bool is_network_path(const char *path);
