#include "core/log_file.h"

#include "core/log.h"
#include "tesqua/file.h"
#include "tesqua/text.h"

#include <filesystem>

namespace {

constexpr const char *OLD_LOG_FILE = "log.1.txt";
constexpr uintmax_t ROTATION_SIZE = 1024 * 1024;
constexpr size_t MAX_BACKLOG = 1024 * 1024;

thread_local bool writing = false;

} // namespace

void log_rotate(const char *folder)
{
    const std::string path = join_path(folder, LOG_FILE);
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(widen(path), error);
    if (error || size == 0)
        return;

    // A move that falls back to a copy would write through a link planted at the old name, so the name goes first.
    const std::string old = join_path(folder, OLD_LOG_FILE);
    if (size < ROTATION_SIZE)
        TSQ_AppendTextToSoleFile(path.c_str(), "\n");
    else if (!TSQ_FileExists(old.c_str()) || TSQ_DeleteFile(old.c_str()))
        TSQ_MoveFile(path.c_str(), old.c_str());
}

LogFile::LogFile(const char *folder) : path_{join_path(folder, LOG_FILE)}, writer_{[this] { write_until_closed(); }} {}

LogFile::~LogFile()
{
    closing_ = true;
    wake_.signal();
    writer_.join();
}

void LogFile::append(std::string_view line)
{
    {
        std::lock_guard guard{backlog_mutex_};
        if (backlog_.size() >= MAX_BACKLOG)
            return;
        backlog_.append(line).push_back('\n');
    }
    wake_.signal();
}

void LogFile::flush()
{
    std::lock_guard in_order{disk_mutex_};
    std::string lines;
    {
        std::lock_guard guard{backlog_mutex_};
        lines.swap(backlog_);
    }
    if (lines.empty())
        return;

    writing = true;
    TSQ_AppendTextToSoleFile(path_.c_str(), lines);
    writing = false;
}

bool LogFile::is_writing()
{
    return writing;
}

void LogFile::write_until_closed()
{
    for (bool last = false; !last;) {
        wake_.wait(-1);
        last = closing_;
        flush();
    }
}
