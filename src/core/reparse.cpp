#include "core/reparse.h"

namespace {

constexpr uint32_t SYMLINK_IS_RELATIVE = 1;

// As many as Windows itself follows on one path.
constexpr int MAX_LINKS = 63;

// The path with its deepest link replaced; none when it has no link.
std::optional<std::string> replace_last_link(const std::string &path, const LinkReader &target_of)
{
    for (size_t end = path.size(); end != 0 && end != path.npos; end = path.find_last_of(PATH_SEPARATORS, end - 1))
        if (const std::optional<std::string> target = target_of(path.substr(0, end)))
            return without_trailing_separators(*target) + path.substr(end);
    return std::nullopt;
}

} // namespace

std::optional<ReparseLink> parse_reparse_link(Bytes data)
{
    ByteReader header{data};
    const uint32_t tag = header.u32le();
    const uint16_t length = header.u16le();
    header.skip(2);
    if (tag != REPARSE_TAG_MOUNT_POINT && tag != REPARSE_TAG_SYMLINK)
        return std::nullopt;

    ByteReader body{header.bytes(length)};
    body.skip(4); // Where the substitute name is; the print name is the one in drive-letter form.
    const uint16_t name_offset = body.u16le();
    const uint16_t name_size = body.u16le();
    ReparseLink link;
    link.relative = tag == REPARSE_TAG_SYMLINK && (body.u32le() & SYMLINK_IS_RELATIVE);
    body.skip(name_offset);

    ByteReader name{body.bytes(name_size)};
    while (name.remaining() >= 2)
        link.name += static_cast<wchar_t>(name.u16le());
    return link.name.empty() ? std::nullopt : std::optional{link};
}

std::string without_trailing_separators(std::string_view path)
{
    return std::string{path.substr(0, path.find_last_not_of(PATH_SEPARATORS) + 1)};
}

std::optional<std::string> follow_links(std::string path, const LinkReader &target_of)
{
    for (int followed = 0; followed <= MAX_LINKS; followed++) {
        std::optional<std::string> next = replace_last_link(path, target_of);
        if (!next)
            return path;
        path = std::move(*next);
    }
    return std::nullopt;
}
