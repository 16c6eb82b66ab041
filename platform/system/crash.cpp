#include "tesqua/system.h"
#include "tesqua/win32.h"

#include <csignal>
#include <iterator>
#include <optional>

namespace {

constexpr int HOOKED_SIGNALS[] = {SIGINT, SIGSEGV, SIGABRT, SIGTERM};

TSQ_CrashFunc crash_func;
void *crash_opaque;

LONG WINAPI on_exception(EXCEPTION_POINTERS *)
{
    if (crash_func)
        crash_func(false, crash_opaque);
    return EXCEPTION_CONTINUE_SEARCH;
}

void on_signal(int number)
{
    if (crash_func)
        crash_func(number == SIGINT || number == SIGTERM, crash_opaque);
    signal(number, SIG_DFL);
    raise(number);
}

// The handlers belong to the process, which outlives this module when the library is reloaded.
class CrashHandlers {
public:
    CrashHandlers() : earlier_filter_{SetUnhandledExceptionFilter(on_exception)}
    {
        for (size_t i = 0; i < std::size(HOOKED_SIGNALS); i++)
            earlier_handlers_[i] = signal(HOOKED_SIGNALS[i], on_signal);
    }
    CrashHandlers(const CrashHandlers &) = delete;
    CrashHandlers &operator=(const CrashHandlers &) = delete;
    ~CrashHandlers()
    {
        SetUnhandledExceptionFilter(earlier_filter_);
        for (size_t i = 0; i < std::size(HOOKED_SIGNALS); i++)
            signal(HOOKED_SIGNALS[i], earlier_handlers_[i]);
    }

private:
    LPTOP_LEVEL_EXCEPTION_FILTER earlier_filter_;
    void (*earlier_handlers_[std::size(HOOKED_SIGNALS)])(int);
};

std::optional<CrashHandlers> handlers;

} // namespace

void TSQ_SetCrashFunc(TSQ_CrashFunc func, void *opaque)
{
    handlers.reset();
    crash_func = func;
    crash_opaque = opaque;
    if (func)
        handlers.emplace();
}
