#include "tesqua/log.h"

#include "tesqua/memory.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

TSQ_LogFunc log_func;
void *log_opaque;
std::atomic<bool> disabled;

thread_local bool delivering;
thread_local bool fatal;

// Apart from the scratch ring, so that logging spoils no path a caller holds, and the callback not the line it was
// given.
thread_local char last_message[TSQ_SCRATCH_SIZE];

// Allocates nothing, since it also reports that memory ran out.
TSQ_PRINTF(2, 0) void log_message(const char *func, const char *fmt, va_list args)
{
    if (delivering)
        return;

    // Formatted aside: the last message may be among the arguments.
    char line[sizeof last_message];
    size_t prefix = std::min<size_t>(snprintf(line, sizeof line, "%s: ", func), sizeof line - 1);
    vsnprintf(line + prefix, sizeof line - prefix, fmt, args);
    strcpy(last_message, line);

    if (disabled || !log_func)
        return;

    delivering = true;
    log_func(last_message, log_opaque);
    delivering = false;
}

} // namespace

void TSQ_Log(const char *func, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    log_message(func, fmt, args);
    va_end(args);
}

void TSQ_LogFatal(const char *func, const char *fmt, ...)
{
    fatal = true;
    va_list args;
    va_start(args, fmt);
    log_message(func, fmt, args);
    va_end(args);
    _Exit(1);
}

bool TSQ_LogIsFatal()
{
    return fatal;
}

void TSQ_SetLogFunc(TSQ_LogFunc func, void *opaque)
{
    log_func = func;
    log_opaque = opaque;
}

void TSQ_DisableLog(bool disable)
{
    disabled = disable;
}

const char *TSQ_GetLog()
{
    return last_message;
}
