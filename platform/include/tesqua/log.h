// The platform library's log: lines of the form "function: message", handed to one process-wide callback.
#pragma once

#ifdef __clang__
#define TSQ_PRINTF(format_index, first_argument) __attribute__((format(printf, format_index, first_argument)))
#else
#define TSQ_PRINTF(format_index, first_argument) __attribute__((format(gnu_printf, format_index, first_argument)))
#endif

// Runs on the thread that logs. Whatever it logs in turn is dropped.
using TSQ_LogFunc = void (*)(const char *message, void *opaque);

// Any thread. Lines are cut at 8,191 bytes.
void TSQ_Log(const char *func, const char *fmt, ...) TSQ_PRINTF(2, 3);

// Logs, then ends the process with exit code 1 without running exit handlers.
[[noreturn]] void TSQ_LogFatal(const char *func, const char *fmt, ...) TSQ_PRINTF(2, 3);

// For the callback: whether the process ends as soon as it returns.
bool TSQ_LogIsFatal();

// Not synchronised: call it while no other thread logs. Null removes the callback.
void TSQ_SetLogFunc(TSQ_LogFunc func, void *opaque);

// Stops or resumes delivery for every thread. TSQ_GetLog keeps working.
void TSQ_DisableLog(bool disable);

// The calling thread's last line, empty when there was none; valid until the thread logs again.
const char *TSQ_GetLog();
