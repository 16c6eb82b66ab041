// What the file system says about mount points and symbolic links, and the walk along them.
#pragma once

#include "tesqua/bytes.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

constexpr uint32_t REPARSE_TAG_MOUNT_POINT = 0xA0000003;
constexpr uint32_t REPARSE_TAG_SYMLINK = 0xA000000C;
constexpr std::string_view PATH_SEPARATORS = "\\/";

struct ReparseLink {
    std::wstring name;
    bool relative = false;
};

// None for other kinds of reparse point, and for a link whose name is empty or lies outside the data.
std::optional<ReparseLink> parse_reparse_link(Bytes data);

std::string without_trailing_separators(std::string_view path);

using LinkReader = std::function<std::optional<std::string>(const std::string &path)>;

// Replaces every link on the path by its target; none when they form a cycle.
std::optional<std::string> follow_links(std::string path, const LinkReader &target_of);
