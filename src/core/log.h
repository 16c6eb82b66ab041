// The application's log. Every line is stamped, echoed to standard output and, while a target is attached and the
// line passes the filter, appended to log.txt and handed to the target's listener. Any thread may log; the caller
// never waits for the disk.
#pragma once

#include "tesqua/log.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// Higher levels are chattier. Any number is a valid level; these are the ones in use.
using LogLevel = uint32_t;
constexpr LogLevel LOG_INFO = 0;
constexpr LogLevel LOG_DEBUG = 1;
constexpr LogLevel LOG_VERBOSE = 2;
constexpr LogLevel LOG_TRACE = 3;
constexpr LogLevel LOG_NOISE = 100;
constexpr LogLevel LOG_FORCED = 0xDEFACED; // Never filtered, never echoed.

constexpr const char *LOG_FILE = "log.txt";
constexpr size_t LOG_LINE_SIZE = 1024; // With the terminator; longer lines are cut.

void app_log(LogLevel level, const char *format, ...) TSQ_PRINTF(2, 3);

// The same, as hosting and signaling report what happens to them.
void app_log_event(LogLevel level, const char *format, ...) TSQ_PRINTF(2, 3);

// Logs "<name>=<value>".
void app_log_value(LogLevel level, const char *name, int32_t value);

// The debug lines, in two columns, that say what a stream's display, capture and encoder ended up with.
inline void log_setting(const char *name, const char *value)
{
    app_log(LOG_DEBUG, "%-13s = %s", name, value);
}

inline void log_setting(const char *name, uint32_t value)
{
    app_log(LOG_DEBUG, "%-13s = %u", name, value);
}

// In local time, as lines are stamped.
std::string log_time_text(time_t moment);

// Logs a finished message.
void log_write(LogLevel level, const char *message);

// Log "* function[line] = code" and "* function/call[line] = code" for the calling line, and return the code:
//     return log_failure(MORVEK_ERR_...);
//     log_failure("opus_encode", size);
int32_t log_failure(int32_t code, const char *function = __builtin_FUNCTION(), int line = __builtin_LINE());
int32_t log_failure(const char *call, int32_t code, const char *function = __builtin_FUNCTION(),
                    int line = __builtin_LINE());

// The same at another level than LOG_INFO.
int32_t log_failure_at(LogLevel level, int32_t code, const char *function = __builtin_FUNCTION(),
                       int line = __builtin_LINE());
int32_t log_failure_at(LogLevel level, const char *call, int32_t code, const char *function = __builtin_FUNCTION(),
                       int line = __builtin_LINE());

// A line that passed the filter. The texts live for the listener's call only.
struct LogEntry {
    LogLevel level;
    const char *time;
    const char *message;
    const char *line; // Tag, time and message, as in log.txt.
};

// Runs on the thread that logged, possibly on several at once. It must not block; lines that it logs itself reach
// the file but not the listener.
using LogListener = void (*)(const LogEntry &entry, void *opaque);

// Before attaching: moves a log.txt of 1 MiB or more to log.1.txt, or else sets this run off with a blank line.
void log_rotate(const char *folder);

// Starts keeping lines, the platform library's included: in log.txt of `folder` (null for no file) and through
// `listener` (may be null). Every level passes until log_set_filter. One thread attaches and detaches.
void log_attach(const char *folder, LogListener listener, void *opaque);

// Drops the lines above `highest`, compared unsigned, so that a setting of -1 keeps everything.
void log_set_filter(LogLevel highest);

// While the web page is ready, kept lines also wait as "morvek_log" messages for the thread that owns the web view.
void log_set_page_ready(bool ready);
std::vector<std::string> log_take_page_messages();

// For a process that is about to end abruptly: writes the kept lines to the file on the calling thread.
void log_flush();

// Returns once every kept line is in the file. From then on lines are only echoed.
void log_detach();
