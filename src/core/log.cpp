// Loggers hold `lock` for reading while they pass a line on, and take the mutex of one of its outputs inside it.
#include "core/log.h"

#include "core/log_file.h"
#include "tesqua/json.h"
#include "tesqua/text.h"
#include "tesqua/thread.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <memory>

namespace {

constexpr LogLevel FILTER_BEFORE_SETTINGS = 0x7FFFFFFF;
constexpr size_t PAGE_BACKLOG = 1024;

struct Log {
    RWLock lock;
    bool attached = false;
    std::unique_ptr<LogFile> file;
    LogListener listener = nullptr;
    void *opaque = nullptr;

    std::atomic<LogLevel> filter = FILTER_BEFORE_SETTINGS;
    std::atomic<bool> page_ready = false;
    Mutex page_mutex;
    std::vector<std::string> page_messages;

    // A process that ends while attached has already lost the file's thread, so there is nothing to wait for.
    ~Log() { static_cast<void>(file.release()); }
};

Log &the_log()
{
    static Log log;
    return log;
}

thread_local bool inside_listener = false;

std::string level_tag(LogLevel level)
{
    switch (level) {
    case LOG_INFO:
        return "I";
    case LOG_DEBUG:
        return "D";
    case LOG_FORCED:
        return "F";
    default:
        return std::to_string(level);
    }
}

void keep_for_page(Log &log, const LogEntry &entry)
{
    Json message{TSQ_JSONObjectCreate()};
    json_set_int(message, "level", static_cast<int32_t>(entry.level));
    json_set_string(message, "time", entry.time);
    json_set_string(message, "msg", entry.message);
    std::string text = "morvek_log;" + json_text(message);

    std::lock_guard guard{log.page_mutex};
    if (log.page_messages.size() < PAGE_BACKLOG)
        log.page_messages.push_back(std::move(text));
}

void log_from_platform(const char *message, void *)
{
    // A failed append would otherwise log a line whose append fails, for ever.
    if (LogFile::is_writing())
        return;
    log_write(LOG_DEBUG, message);
    if (TSQ_LogIsFatal())
        log_flush();
}

} // namespace

std::string log_time_text(time_t moment)
{
    tm local{};
#ifdef _WIN32
    localtime_s(&local, &moment);
#else
    localtime_r(&moment, &local);
#endif
    char text[32];
    return {text, strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local)};
}

void log_write(LogLevel level, const char *message)
{
    const std::string stamp = log_time_text(time(nullptr));
    char line[LOG_LINE_SIZE];
    snprintf(line, sizeof line, "[%s %s] %s", level_tag(level).c_str(), stamp.c_str(), message);

    if (level != LOG_FORCED) {
        printf("%s\n", line);
        fflush(stdout);
    }

    Log &log = the_log();
    if (level != LOG_FORCED && level > log.filter)
        return;
    std::shared_lock guard{log.lock};
    if (!log.attached)
        return;

    const LogEntry entry{level, stamp.c_str(), message, line};
    if (log.file)
        log.file->append(line);
    if (log.page_ready)
        keep_for_page(log, entry);
    if (log.listener && !inside_listener) {
        inside_listener = true;
        log.listener(entry, log.opaque);
        inside_listener = false;
    }
}

void app_log(LogLevel level, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    log_write(level, vformat_text(format, arguments).c_str());
    va_end(arguments);
}

void app_log_event(LogLevel level, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    log_write(level, vformat_text(format, arguments).c_str());
    va_end(arguments);
}

void app_log_value(LogLevel level, const char *name, int32_t value)
{
    char message[128];
    snprintf(message, sizeof message, "%s=%d", name, value);
    log_write(level, message);
}

int32_t log_failure_at(LogLevel level, int32_t code, const char *function, int line)
{
    app_log(level, "* %s[%d] = %d", function, line, code);
    return code;
}

int32_t log_failure_at(LogLevel level, const char *call, int32_t code, const char *function, int line)
{
    app_log(level, "* %s/%s[%d] = %d", function, call, line, code);
    return code;
}

int32_t log_failure(int32_t code, const char *function, int line)
{
    return log_failure_at(LOG_INFO, code, function, line);
}

int32_t log_failure(const char *call, int32_t code, const char *function, int line)
{
    return log_failure_at(LOG_INFO, call, code, function, line);
}

void log_attach(const char *folder, LogListener listener, void *opaque)
{
    log_detach();

    Log &log = the_log();
    std::lock_guard guard{log.lock};
    log.attached = true;
    log.file = folder ? std::make_unique<LogFile>(folder) : nullptr;
    log.listener = listener;
    log.opaque = opaque;
    log.filter = FILTER_BEFORE_SETTINGS;
    TSQ_SetLogFunc(log_from_platform, nullptr);
}

void log_set_filter(LogLevel highest)
{
    the_log().filter = highest;
}

void log_set_page_ready(bool ready)
{
    the_log().page_ready = ready;
}

std::vector<std::string> log_take_page_messages()
{
    Log &log = the_log();
    std::lock_guard guard{log.page_mutex};
    return std::exchange(log.page_messages, {});
}

void log_flush()
{
    Log &log = the_log();
    std::shared_lock guard{log.lock};
    if (log.file)
        log.file->flush();
}

void log_detach()
{
    Log &log = the_log();
    std::lock_guard guard{log.lock};
    if (!log.attached)
        return;
    log.attached = false;
    log.file.reset();
    log.page_ready = false;
    log_take_page_messages();
    TSQ_SetLogFunc(nullptr, nullptr);
}
