// Reading and writing whole files.
#include "tesqua/file.h"
#include "tesqua/memory.h"
#include "tesqua/text.h"
#include "tesqua/win32.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

namespace {

constexpr size_t MAX_READ_SIZE = 1024 * 1024 * 1024;

using Stream = Unique<FILE *, fclose>;

// How a writer opens its stream, and under which names it reports a failure.
struct WriteKind {
    const wchar_t *mode;
    const char *function;
    const char *call;
};

constexpr WriteKind WRITE_BINARY{L"wb", "TSQ_WriteFile", "fwrite"};
constexpr WriteKind WRITE_TEXT{L"w", "file_vfprintf", "vfprintf"};
constexpr WriteKind APPEND_TEXT{L"a", "file_vfprintf", "vfprintf"};

Stream fsutil_open(const char *path, const wchar_t *mode)
{
    Stream stream;
    if (errno_t error = _wfopen_s(stream.put(), widen(path).c_str(), mode))
        TSQ_Log(__func__, "'_wfopen_s' failed to open '%s' with errno %d", path_file_name(path), error);
    return stream;
}

size_t fsutil_size(const char *path)
{
    struct _stat64 status;
    if (_wstat64(widen(path).c_str(), &status) == 0)
        return status.st_size;

    if (errno != ENOENT)
        TSQ_Log(__func__, "'_wstat64' failed to query '%s' with errno %d", path_file_name(path), errno);
    return 0;
}

bool write_content(FILE *stream, const WriteKind &kind, std::string_view content)
{
    bool whole = content.empty() || fwrite(content.data(), 1, content.size(), stream) == content.size();
    if (whole && fflush(stream) == 0)
        return true;

    TSQ_Log(kind.function, "'%s' failed with ferror %d", kind.call, ferror(stream));
    return false;
}

bool checked(int result, const WriteKind &kind, const char *call)
{
    if (result != 0)
        TSQ_Log(kind.function, "'%s' failed with errno %d", call, errno);
    return result == 0;
}

// A new file under the name: what lay there goes first, so that a hard link that the folder's owner put there is not
// written through. Should another take its place in between, the creation fails.
Stream open_new(const char *path, const WriteKind &kind)
{
    const std::wstring name = widen(path);
    DeleteFileW(name.c_str());
    UniqueFile file{CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (!file) {
        log_last_error("CreateFile", kind.function);
        return {};
    }
    const bool text = kind.mode[1] != L'b';
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file.get()), text ? _O_TEXT : _O_BINARY);
    if (descriptor < 0)
        return {};
    // The descriptor owns the handle now.
    [[maybe_unused]] HANDLE owned = file.release();
    Stream stream{_wfdopen(descriptor, kind.mode)};
    if (!stream)
        _close(descriptor);
    return stream;
}

bool replace_file(const char *path, const WriteKind &kind, std::string_view content)
{
    // Named after the thread, so that two writers of one file do not share it.
    std::string temporary = format_text("%s.%lx.part", path, GetCurrentThreadId());
    Stream stream = open_new(temporary.c_str(), kind);
    if (!stream)
        return false;

    // The content reaches the disk before the name does, or a power cut could leave an empty file.
    bool written = write_content(stream, kind, content) && checked(_commit(_fileno(stream)), kind, "_commit");
    bool closed = checked(fclose(stream.release()), kind, "fclose");
    if (written && closed && TSQ_MoveFile(temporary.c_str(), path))
        return true;

    TSQ_DeleteFile(temporary.c_str());
    return false;
}

} // namespace

void *TSQ_ReadFile(const char *path, size_t *size)
{
    size_t length = fsutil_size(path);
    if (size)
        *size = length;
    if (length == 0 || length > MAX_READ_SIZE)
        return nullptr;

    if (Stream stream = fsutil_open(path, L"rb")) {
        Heap<void> content{TSQ_Alloc(length + 1, 1)};
        if (fread(content, 1, length, stream) == length)
            return content.release();
        TSQ_Log(__func__, "'fread' failed with ferror %d", ferror(stream));
    }

    if (size)
        *size = 0;
    return nullptr;
}

std::optional<std::string> read_file(const char *path)
{
    size_t size = 0;
    Heap<char> content{static_cast<char *>(TSQ_ReadFile(path, &size))};
    return content ? std::optional{std::string{content.get(), size}} : std::nullopt;
}

bool TSQ_WriteFile(const char *path, const void *buf, size_t size)
{
    return replace_file(path, WRITE_BINARY, {static_cast<const char *>(buf), size});
}

bool TSQ_WriteTextFile(const char *path, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string text = vformat_text(fmt, args);
    va_end(args);
    return replace_file(path, WRITE_TEXT, text);
}

bool TSQ_AppendTextToFile(const char *path, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string text = vformat_text(fmt, args);
    va_end(args);

    Stream stream = fsutil_open(path, APPEND_TEXT.mode);
    return stream && write_content(stream, APPEND_TEXT, text) &&
           checked(fclose(stream.release()), APPEND_TEXT, "fclose");
}
