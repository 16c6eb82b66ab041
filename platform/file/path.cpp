#include "tesqua/file.h"
#include "tesqua/memory.h"

#include <cstring>

namespace {

constexpr char SEPARATOR = '\\';

} // namespace

std::string join_path(std::string_view first, std::string_view second)
{
    return std::string{first}.append(1, SEPARATOR).append(second);
}

const char *path_file_name(const char *path)
{
    const char *separator = strrchr(path, SEPARATOR);
    return separator ? separator + 1 : path;
}

const char *TSQ_JoinPath(const char *first, const char *second)
{
    return tsq_tlocal_strcpy(join_path(first, second).c_str());
}

const char *TSQ_GetFileExtension(const char *path)
{
    const char *dot = strrchr(path, '.');
    return tsq_tlocal_strcpy(dot ? dot + 1 : "");
}

const char *TSQ_GetPathPrefix(const char *path)
{
    char *prefix = tsq_tlocal_strcpy(path);
    if (char *separator = strrchr(prefix, SEPARATOR))
        *separator = '\0';
    return prefix;
}
